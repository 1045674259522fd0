import { fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, makeSpool, makeTemplate } from '../../test/fakeBridge'
import { SpoolEditor } from './SpoolEditor'

function setup({ spoolToEdit = null, templates = [], commands = {} } = {}) {
  const host = installFakeBridge({ commands: { get_custom_templates: () => templates, ...commands } })
  const onSave = vi.fn()
  const onClose = vi.fn()
  const user = userEvent.setup()
  const view = render(<SpoolEditor isOpen onClose={onClose} onSave={onSave} spoolToEdit={spoolToEdit} />)
  return { host, onSave, onClose, user, view }
}

const field = (label) => screen.getByLabelText(label)
const lastForm = (onSave) => onSave.mock.calls.at(-1)[0]

describe('SpoolEditor', () => {
  beforeEach(() => {
    vi.spyOn(window, 'alert').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })
  afterEach(() => vi.useRealTimers())

  it('shows nothing while closed', () => {
    installFakeBridge()
    const { container } = render(<SpoolEditor isOpen={false} onClose={() => {}} onSave={() => {}} spoolToEdit={null} />)
    expect(container).toBeEmptyDOMElement()
  })

  it('opens a new spool with the defaults and today in UTC', async () => {
    vi.useFakeTimers({ now: new Date('2025-03-14T23:30:00Z'), shouldAdvanceTime: true })
    const { user } = setup()
    expect(screen.getByRole('heading', { name: 'Neue Spule hinzufügen' })).toBeInTheDocument()
    expect(field('Material')).toHaveValue('PLA')
    expect(field('Material')).toBeRequired()
    expect(field('Hersteller')).toHaveAttribute('placeholder', 'z.B. Prusament')
    expect(field('Farbton')).toHaveValue('#000000')
    expect(screen.getByPlaceholderText('#000000')).toHaveValue('#000000')
    expect(field('Preis (€)')).toHaveValue(0)
    expect(field('Kaufdatum')).toHaveValue('14.03.2025')
    expect(screen.getByRole('button', { name: /Spule/, pressed: true })).toHaveClass('is-active')
    expect(screen.getByRole('button', { name: /Refill/, pressed: false })).not.toHaveClass('is-active')
    expect(screen.getByRole('group', { name: 'Spulentyp' })).toBeInTheDocument()
    expect(screen.queryByLabelText('Durchmesser (mm)')).toBeNull()
    expect(screen.getByText('Auto: PLA #?')).toHaveClass('auto-preview')
    expect(screen.getByText('Vorlage auswählen')).toBeInTheDocument()
    expect(screen.getByTitle('Alle Felder zurücksetzen')).toHaveTextContent('↺ Felder leeren')

    await user.click(screen.getByRole('button', { name: /Spezifikationen/ }))
    expect(field('Durchmesser (mm)')).toHaveValue(1.75)
    expect(field('Füllgewicht (g)')).toHaveValue(1000)
    expect(field('Leergewicht Spule (g)')).toHaveValue(200)
    expect(screen.getByText('▲')).toHaveClass('accordion-icon')
  })

  it('shows an edited spool: refill active, price 0, today for a missing date', async () => {
    vi.useFakeTimers({ now: new Date('2025-03-14T08:00:00Z'), shouldAdvanceTime: true })
    setup({ spoolToEdit: makeSpool({ in_stock_spools: 3, in_stock_refills: 2, price: null, purchase_date: null, color_code: null }) })
    expect(screen.getByRole('heading', { name: 'Spule bearbeiten' })).toBeInTheDocument()
    expect(screen.getByRole('button', { name: /Refill/ })).toHaveAttribute('aria-pressed', 'true')
    expect(field('Preis (€)')).toHaveValue(0)
    expect(field('Kaufdatum')).toHaveValue('14.03.2025')
    expect(field('Farbcode (optional)')).toHaveValue('')
    expect(screen.queryByText('Vorlage auswählen')).toBeNull()
    expect(screen.queryByText('↺ Felder leeren')).toBeNull()
  })

  it('hands the typed form to onSave; the hint follows the material', async () => {
    const { onSave, user } = setup()
    await user.type(field('Hersteller'), 'Prusament')
    await user.clear(field('Material'))
    await user.type(field('Material'), 'PETG')
    expect(screen.getByText('Auto: PETG #?')).toBeInTheDocument()
    await user.type(field('Spulen-Label (optional)'), 'Mein{Enter}')
    expect(lastForm(onSave)).toMatchObject({ manufacturer: 'Prusament', material: 'PETG', label: 'Mein' })
    expect(screen.getByText('Auto: PETG #?')).toBeInTheDocument()

    await user.click(screen.getByRole('button', { name: /Refill/ }))
    await user.click(screen.getByRole('button', { name: /Spezifikationen/ }))
    await user.clear(field('Durchmesser (mm)'))
    fireEvent.change(field('Füllgewicht (g)'), { target: { value: '750' } })
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    const form = lastForm(onSave)
    expect(form.is_refill).toBe(true)
    expect(form.diameter).toBeNaN()
    expect(form.initial_weight).toBe(750)
    expect(field('Durchmesser (mm)')).toHaveValue(null)
  })

  it('runs one save at a time: more submits while onSave runs do nothing', async () => {
    const { onSave, user } = setup()
    let finish
    onSave.mockImplementation(() => new Promise((resolve) => (finish = resolve)))
    await user.type(field('Hersteller'), 'M')
    const save = screen.getByRole('button', { name: 'Speichern' })
    const form = save.closest('form')
    fireEvent.submit(form)
    fireEvent.submit(form)
    await user.type(field('Hersteller'), '{Enter}')
    expect(onSave).toHaveBeenCalledTimes(1)
    expect(save).toBeDisabled()
    finish()
    await waitFor(() => expect(save).toBeEnabled())
    fireEvent.submit(form)
    expect(onSave).toHaveBeenCalledTimes(2)
  })

  it('refuses number entries off their step, counted from 0 whatever was typed', async () => {
    const { onSave, user } = setup()
    await user.type(field('Hersteller'), 'M')
    await user.clear(field('Preis (€)'))
    await user.type(field('Preis (€)'), '3.333')
    await user.tab()
    expect(field('Preis (€)')).not.toHaveAttribute('value')
    expect(field('Preis (€)').validity.stepMismatch).toBe(true)
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    expect(onSave).not.toHaveBeenCalled()

    await user.clear(field('Preis (€)'))
    await user.type(field('Preis (€)'), '3.30')
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    expect(lastForm(onSave).price).toBe(3.3)
    expect(field('Preis (€)')).toHaveDisplayValue('3.30')
    await user.click(screen.getByText('↺ Felder leeren'))
    expect(field('Preis (€)')).toHaveValue(0)
  })

  it('holds a number to its step once the user changed it; a stored value off the step saves as it is', async () => {
    const stored = makeSpool({ price: 12.345, diameter: 1.755, weight_total: 1000.5, weight_empty: 212.5 })
    const { onSave, user } = setup({ spoolToEdit: stored })
    const save = () => user.click(screen.getByRole('button', { name: 'Speichern' }))
    await save()
    expect(lastForm(onSave)).toMatchObject({ price: 12.345, diameter: 1.755, initial_weight: 1000.5, empty_weight: 212.5 })
    await user.click(screen.getByRole('button', { name: /Spezifikationen/ }))
    await save()
    expect(onSave).toHaveBeenCalledTimes(2)
    expect(lastForm(onSave)).toMatchObject({ price: 12.345, diameter: 1.755, initial_weight: 1000.5, empty_weight: 212.5 })

    // Changed: the field's step applies, counted from 0.
    await user.clear(field('Füllgewicht (g)'))
    await user.type(field('Füllgewicht (g)'), '1000.25')
    expect(field('Füllgewicht (g)')).not.toHaveAttribute('step')
    expect(field('Füllgewicht (g)').validity.stepMismatch).toBe(true)
    await save()
    expect(onSave).toHaveBeenCalledTimes(2)

    // A changed value off its step is refused with the section collapsed as well: the
    // section opens to show the field.
    await user.clear(field('Füllgewicht (g)'))
    await user.type(field('Füllgewicht (g)'), '1001')
    await user.clear(field('Durchmesser (mm)'))
    await user.type(field('Durchmesser (mm)'), '2.855')
    await user.click(screen.getByRole('button', { name: /Spezifikationen/ }))
    expect(screen.queryByLabelText('Durchmesser (mm)')).toBeNull()
    await save()
    expect(onSave).toHaveBeenCalledTimes(2)
    expect(field('Durchmesser (mm)')).toHaveAttribute('step', '0.01')
    expect(field('Durchmesser (mm)').validity.stepMismatch).toBe(true)

    await user.clear(field('Durchmesser (mm)'))
    await user.type(field('Durchmesser (mm)'), '2.85')
    await user.click(screen.getByRole('button', { name: /Spezifikationen/ }))
    await save()
    expect(lastForm(onSave)).toMatchObject({ price: 12.345, diameter: 2.85, initial_weight: 1001, empty_weight: 212.5 })
  })

  // Typed into "Kaufdatum": the form keeps year-month-day; a day the calendar lacks is refused
  // with the field's German hint and nothing is saved.
  it.each([
    ['14.03.2025', '2025-03-14'],
    ['1.3.2025', '2025-03-01'],
    ['2024-02-29', '2024-02-29'],
    ['', ''],
    ['29.02.2025', null],
    ['2024-02-31', null],
    ['2025-04-31', null],
    ['0000-01-01', null],
    ['2025/03/14', null],
  ])('takes the typed date %j as %j', async (typed, stored) => {
    const { onSave, user } = setup()
    await user.type(field('Hersteller'), 'M')
    await user.clear(field('Kaufdatum'))
    if (typed) await user.type(field('Kaufdatum'), typed)
    const reported = vi.spyOn(field('Kaufdatum'), 'reportValidity')
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    if (stored === null) {
      expect(onSave).not.toHaveBeenCalled()
      expect(reported).toHaveBeenCalled()
      expect(field('Kaufdatum').validationMessage).toBe('Bitte ein gültiges Datum als TT.MM.JJJJ eingeben, z. B. 14.03.2025.')
    } else {
      expect(lastForm(onSave).purchase_date).toBe(stored)
      expect(field('Kaufdatum')).toHaveValue(typed)
    }
  })

  it('shows a stored date as TT.MM.JJJJ; an unchanged stored date saves as it is, a changed one is checked', async () => {
    for (const [date, shown] of [['2024-12-24', '24.12.2024'], ['2024-02-31', '2024-02-31'], ['24.12.2024', '24.12.2024']]) {
      const { onSave, user, view } = setup({ spoolToEdit: makeSpool({ purchase_date: date }) })
      expect(field('Kaufdatum')).toHaveValue(shown)
      await user.click(screen.getByRole('button', { name: 'Speichern' }))
      expect(lastForm(onSave).purchase_date).toBe(date)
      await user.type(field('Kaufdatum'), '5')
      await user.click(screen.getByRole('button', { name: 'Speichern' }))
      expect(onSave).toHaveBeenCalledTimes(1)
      await user.clear(field('Kaufdatum'))
      await user.type(field('Kaufdatum'), '2.1.2025')
      await user.click(screen.getByRole('button', { name: 'Speichern' }))
      expect(lastForm(onSave).purchase_date).toBe('2025-01-02')
      view.unmount()
    }
  })

  it('blocks saving while maker or material is empty', async () => {
    const { onSave, user } = setup()
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    expect(onSave).not.toHaveBeenCalled()
    await user.type(field('Hersteller'), '  ')
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    expect(onSave).toHaveBeenCalledTimes(1)
  })

  it('closes through ×, Abbrechen and the backdrop, not through clicks inside', async () => {
    const { onClose, user } = setup()
    await user.click(screen.getByText('Filament'))
    expect(onClose).not.toHaveBeenCalled()
    await user.click(document.querySelector('.modal-backdrop'))
    await user.click(screen.getByRole('button', { name: '×' }))
    await user.click(screen.getByRole('button', { name: 'Abbrechen' }))
    expect(onClose).toHaveBeenCalledTimes(3)
  })

  it('Escape closes the picker first, then the editor, and goes no further', async () => {
    const { onClose, user } = setup()
    const seenByOthers = vi.fn()
    document.addEventListener('keydown', seenByOthers)
    window.addEventListener('keydown', seenByOthers)
    await user.click(screen.getByText('Vorlage auswählen'))
    expect(screen.getByPlaceholderText('Suchen (Hersteller, Material, eigene)...')).toHaveFocus()
    await user.keyboard('{Escape}')
    expect(screen.queryByPlaceholderText('Suchen (Hersteller, Material, eigene)...')).toBeNull()
    expect(onClose).not.toHaveBeenCalled()
    await user.keyboard('{Escape}')
    expect(onClose).toHaveBeenCalledTimes(1)
    expect(seenByOthers).not.toHaveBeenCalled()

    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    document.body.dispatchEvent(escape)
    expect(escape.defaultPrevented).toBe(true)
    document.removeEventListener('keydown', seenByOthers)
    window.removeEventListener('keydown', seenByOthers)
  })

  it('shows a multi-coloured filament as a gradient and "mehrfarbig"', async () => {
    setup({ spoolToEdit: makeSpool({ colors: ['#ff0000', '#0000ff'] }) })
    const text = screen.getByDisplayValue('mehrfarbig')
    expect(text).toBeDisabled()
    expect(text.previousSibling.style.background).toContain('linear-gradient')
    expect(document.getElementById('color')).toBeNull()
  })

  it('shows the picker and text of the single colour for a list of one', async () => {
    setup({ spoolToEdit: makeSpool({ colors: ['#ff0000'], color: '#00ff00' }) })
    expect(field('Farbton')).toHaveValue('#00ff00')
    expect(screen.queryByDisplayValue('mehrfarbig')).toBeNull()
  })

  // Two or more colours in the list make it "mehrfarbig", drawn through those colours; a list with
  // fewer colours (texts that are none do not count) leaves the spool single-coloured and its
  // colour editable. The list is saved back as it is either way.
  it.each([
    ['two colours among a bad text', ['#ff0000', 'bogus', '#0000ff'], /^linear-gradient\(.*rgb\(255, 0, 0\) 0%, rgb\(0, 0, 255\) 100%\)$/],
    ['one colour beside a bad text', ['#ff0000', 'bogus'], null],
    ['a gradient fragment and a colour', ['red 0%, red 100%), url(http://127.0.0.1:9/leak), linear-gradient(red', 'blue'], null],
    ['two empty texts', ['', ''], null],
    ['two texts that are no colours', ['bad', 'worse'], null],
  ])('shows %s as the Part says', async (_, colors, square) => {
    const { onSave, user } = setup({ spoolToEdit: makeSpool({ colors, color: '#00ff00' }) })
    const text = document.querySelector('.hex-input-compact')
    if (square) {
      expect(text).toHaveValue('mehrfarbig')
      expect(text).toBeDisabled()
      expect(text.previousSibling.style.background).toMatch(square)
      expect(document.getElementById('color')).toBeNull()
    } else {
      expect(text).toHaveValue('#00ff00')
      expect(text).toBeEnabled()
      expect(field('Farbton')).toHaveValue('#00ff00')
      await user.clear(text)
      await user.type(text, '#123456')
    }
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    expect(lastForm(onSave).colors).toEqual(colors)
    expect(lastForm(onSave).color).toBe(square ? '#00ff00' : '#123456')
  })

  it('keeps the page behind inert while open, starts on the first field and gives the focus back', async () => {
    installFakeBridge({ commands: { get_custom_templates: () => [] } })
    function Page({ open }) {
      return (
        <div>
          <button type="button">Dahinter</button>
          <section>
            <SpoolEditor isOpen={open} onClose={() => {}} onSave={() => {}} spoolToEdit={null} />
          </section>
        </div>
      )
    }
    const view = render(<Page open={false} />)
    const behind = screen.getByRole('button', { name: 'Dahinter' })
    behind.focus()
    view.rerender(<Page open />)
    expect(field('Hersteller')).toHaveFocus()
    expect(behind).toHaveAttribute('inert')
    expect(document.querySelector('.modal-backdrop').closest('[inert]')).toBeNull()
    view.rerender(<Page open={false} />)
    expect(behind).not.toHaveAttribute('inert')
    expect(behind).toHaveFocus()
  })

  it('reset brings back the defaults and closes the specifications', async () => {
    const { user } = setup()
    await user.type(field('Hersteller'), 'X')
    await user.click(screen.getByRole('button', { name: /Spezifikationen/ }))
    await user.click(screen.getByText('↺ Felder leeren'))
    expect(field('Hersteller')).toHaveValue('')
    expect(screen.queryByLabelText('Durchmesser (mm)')).toBeNull()
  })

  it('reopening replaces the form and collapses the sections', async () => {
    const { view, user, onSave, onClose, host } = setup()
    await user.type(field('Hersteller'), 'X')
    await user.click(screen.getByRole('button', { name: /Spezifikationen/ }))
    view.rerender(<SpoolEditor isOpen={false} onClose={onClose} onSave={onSave} spoolToEdit={null} />)
    view.rerender(<SpoolEditor isOpen onClose={onClose} onSave={onSave} spoolToEdit={null} />)
    expect(field('Hersteller')).toHaveValue('')
    expect(screen.queryByLabelText('Durchmesser (mm)')).toBeNull()
    await waitFor(() => expect(host.callsOf('get_custom_templates')).toHaveLength(2))
  })
})

describe('TemplatePicker in the editor', () => {
  beforeEach(() => {
    vi.spyOn(window, 'alert').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })

  const templates = [
    makeTemplate({ id: 1, manufacturer: 'Prusament', name: 'PLA', color_name_en: 'Galaxy Black', color_name_de: 'Galaxy Black', price: 29.99, color: '#111111', color_code: 'PG-1' }),
    makeTemplate({ id: 2, manufacturer: 'Eigen', name: 'Mix', is_system: false, colors: ['#ff0000', '#00ff00'], color: '', price: 0 }),
    makeTemplate({ id: 3, manufacturer: 'Alt', is_system: false, deprecated: true }),
    makeTemplate({ id: 0, manufacturer: 'Ohne', is_system: false, color: '', colors: [] }),
  ]

  async function openPicker(options = {}) {
    const ctx = setup({ templates, ...options })
    await waitFor(() => expect(ctx.host.callsOf('get_custom_templates')).toHaveLength(1))
    await ctx.user.click(screen.getByText('Vorlage auswählen'))
    return ctx
  }

  const items = () => [...document.querySelectorAll('.template-item')]

  it('lists live templates with labels, swatches and delete buttons for user templates only', async () => {
    await openPicker()
    expect(items().map((item) => item.querySelector('.template-item-main').textContent)).toEqual([
      'Prusament · Galaxy Black · PLA · Ø1,75 mm · 1 kg',
      'Eigen · Black (Schwarz) · PLA · Ø1,75 mm · 1 kg',
      'Ohne · Black (Schwarz) · PLA · Ø1,75 mm · 1 kg',
    ])
    expect(document.querySelector('.template-item-meta')).toBeNull()
    expect(items()[0].textContent).not.toContain('()')
    expect(within(items()[0]).getByRole('img', { name: 'Farbe' }).querySelector('circle')).toHaveAttribute('fill', '#111111')
    expect(within(items()[1]).getByRole('img', { name: 'Farbe' }).querySelector('linearGradient')).not.toBeNull()
    expect(within(items()[2]).queryByRole('img')).toBeNull()
    expect(within(items()[0]).queryByRole('button', { name: 'Vorlage löschen' })).toBeNull()
    expect(within(items()[1]).getByRole('button', { name: 'Vorlage löschen' })).toBeInTheDocument()
  })

  it('filters as the user types and keeps the search after a close', async () => {
    const { user } = await openPicker()
    const search = screen.getByPlaceholderText('Suchen (Hersteller, Material, eigene)...')
    await user.type(search, ' Eigene ')
    expect(items()).toHaveLength(2)
    await user.clear(search)
    await user.type(search, 'galaxy')
    expect(items()).toHaveLength(1)
    await user.clear(search)
    await user.type(search, 'nichts')
    expect(screen.getByText('Keine Vorlagen gefunden.')).toHaveClass('template-empty')
    await user.click(screen.getByRole('button', { name: 'Overlay schließen' }))
    await user.click(screen.getByText('Vorlage auswählen'))
    expect(screen.getByPlaceholderText('Suchen (Hersteller, Material, eigene)...')).toHaveValue('nichts')
  })

  it('applies a template and keeps the spool data', async () => {
    const { user, onSave } = await openPicker()
    await user.click(within(document.querySelector('.template-footer')).getByRole('button', { name: 'Abbrechen' }))
    expect(document.querySelector('.template-overlay-container')).toBeNull()
    await user.type(field('Lagerort'), 'Regal 3')
    await user.click(screen.getByText('Vorlage auswählen'))
    await user.type(screen.getByPlaceholderText('Suchen (Hersteller, Material, eigene)...'), 'galaxy')
    await user.click(items()[0])
    expect(document.querySelector('.template-overlay-container')).toBeNull()
    expect(field('Hersteller')).toHaveValue('Prusament')
    expect(field('Farbe (EN)')).toHaveValue('Galaxy Black')
    expect(field('Farbcode (optional)')).toHaveValue('PG-1')
    expect(field('Farbton')).toHaveValue('#111111')
    expect(field('Preis (€)')).toHaveValue(29.99)
    expect(field('Lagerort')).toHaveValue('Regal 3')

    await user.click(screen.getByText('Vorlage auswählen'))
    expect(screen.getByPlaceholderText('Suchen (Hersteller, Material, eigene)...')).toHaveValue('')
    await user.click(items()[1])
    expect(screen.getByDisplayValue('mehrfarbig')).toBeDisabled()
    expect(field('Preis (€)')).toHaveValue(29.99)
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    expect(lastForm(onSave)).toMatchObject({ manufacturer: 'Eigen', color: '#111111', colors: ['#ff0000', '#00ff00'], color_code: '', location: 'Regal 3' })
  })

  it('takes numbers from a template as filled in, while a number typed before stays checked', async () => {
    const offStep = makeTemplate({ id: 9, manufacturer: 'Schief', diameter: 1.755, price: null })
    const { user, onSave } = setup({ templates: [offStep] })
    await user.clear(field('Preis (€)'))
    await user.type(field('Preis (€)'), '3.333')
    await user.click(screen.getByText('Vorlage auswählen'))
    await user.click(await screen.findByText(/^Schief/))
    await user.click(screen.getByRole('button', { name: /Spezifikationen/ }))
    expect(field('Durchmesser (mm)')).toHaveValue(1.755)
    expect(field('Durchmesser (mm)')).toHaveAttribute('step', '0.01')
    expect(field('Preis (€)').validity.stepMismatch).toBe(true)
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    expect(onSave).not.toHaveBeenCalled()
    await user.clear(field('Preis (€)'))
    await user.type(field('Preis (€)'), '3.33')
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    expect(lastForm(onSave)).toMatchObject({ manufacturer: 'Schief', diameter: 1.755, price: 3.33 })
  })

  it('a click on the dark layer neither closes the picker nor the editor', async () => {
    const { user, onClose } = await openPicker()
    await user.click(document.querySelector('.template-overlay-container'))
    expect(document.querySelector('.template-overlay-container')).not.toBeNull()
    expect(onClose).not.toHaveBeenCalled()
  })

  it('deletes a user template after confirmation and reloads the list', async () => {
    const confirmSpy = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValue(true)
    const { user, host } = await openPicker({ commands: { delete_custom_template: () => null } })
    await user.click(within(items()[1]).getByRole('button', { name: 'Vorlage löschen' }))
    expect(confirmSpy).toHaveBeenCalledWith('Möchtest du diese Vorlage wirklich löschen?')
    expect(host.callsOf('delete_custom_template')).toHaveLength(0)
    expect(field('Hersteller')).toHaveValue('')
    await user.click(within(items()[1]).getByRole('button', { name: 'Vorlage löschen' }))
    await waitFor(() => expect(host.callsOf('get_custom_templates')).toHaveLength(2))
    expect(host.callsOf('delete_custom_template')[0].args).toEqual({ id: 2 })

    confirmSpy.mockClear()
    await user.click(within(items()[2]).getByRole('button', { name: 'Vorlage löschen' }))
    expect(confirmSpy).not.toHaveBeenCalled()
  })

  it('deletes a template once while its delete is still running', async () => {
    const confirmSpy = vi.spyOn(window, 'confirm').mockReturnValue(true)
    let finish
    const { user, host } = await openPicker({
      commands: { delete_custom_template: () => new Promise((resolve) => (finish = resolve)) },
    })
    const button = within(items()[1]).getByRole('button', { name: 'Vorlage löschen' })
    await user.click(button)
    await user.click(button)
    expect(confirmSpy).toHaveBeenCalledTimes(1)
    expect(host.callsOf('delete_custom_template')).toHaveLength(1)
    finish(null)
    await waitFor(() => expect(host.callsOf('get_custom_templates')).toHaveLength(2))
    await user.click(button)
    expect(host.callsOf('delete_custom_template')).toHaveLength(2)
  })

  it('reports a failed template delete with the plain text', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const { user } = await openPicker()
    await user.click(within(items()[1]).getByRole('button', { name: 'Vorlage löschen' }))
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('Fehler beim Löschen: Command delete_custom_template not found'))
    expect(console.error).toHaveBeenCalledWith('Fehler beim Löschen der Vorlage:', 'Command delete_custom_template not found')
  })
})

describe('Als Vorlage speichern', () => {
  beforeEach(() => {
    vi.spyOn(window, 'alert').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })

  it('asks for maker and material first and sends nothing', async () => {
    const { user, host } = setup()
    await user.type(field('Hersteller'), 'M')
    await user.clear(field('Material'))
    await user.click(screen.getByText('Als Vorlage speichern'))
    expect(window.alert).toHaveBeenCalledWith('Bitte mindestens Hersteller und Material angeben.')
    expect(host.callsOf('save_custom_template')).toHaveLength(0)
  })

  it('saves the form as a template and reloads the list', async () => {
    const { user, host } = setup({ commands: { save_custom_template: () => null } })
    await user.type(field('Hersteller'), 'M')
    await user.click(screen.getByText('Als Vorlage speichern'))
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('Als Vorlage gespeichert!'))
    await waitFor(() => expect(host.callsOf('get_custom_templates')).toHaveLength(2))
    expect(host.callsOf('save_custom_template')[0].args.template).toMatchObject({ manufacturer: 'M', name: 'PLA', material: 'PLA', is_system: false })
  })

  it('saves once while the save is still running; the button cannot be pressed meanwhile', async () => {
    let finish
    const { user, host } = setup({
      commands: { save_custom_template: () => new Promise((resolve) => (finish = resolve)) },
    })
    await user.type(field('Hersteller'), 'M')
    const button = screen.getByText('Als Vorlage speichern')
    await user.click(button)
    expect(button).toBeDisabled()
    await user.click(button)
    expect(host.callsOf('save_custom_template')).toHaveLength(1)
    finish(null)
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('Als Vorlage gespeichert!'))
    await waitFor(() => expect(button).toBeEnabled())
  })

  it('asks before replacing a user template of the same names; "Nein" stores nothing', async () => {
    const existing = makeTemplate({ id: 5, manufacturer: 'Eigenbau', name: 'PETG', material: 'PETG', color_name_en: 'Moss', color_name_de: '', is_system: false, color: '#4A5D23' })
    let answer = false
    const ask = vi.fn(() => answer)
    const host = installFakeBridge({
      commands: { get_custom_templates: () => [existing], save_custom_template: () => null },
      ask,
    })
    const user = userEvent.setup()
    render(<SpoolEditor isOpen onClose={() => {}} onSave={() => {}} spoolToEdit={null} />)
    await user.type(field('Hersteller'), 'Eigenbau')
    await user.clear(field('Material'))
    await user.type(field('Material'), 'PETG')
    await user.type(field('Farbe (EN)'), 'Moss')
    await user.click(screen.getByText('Als Vorlage speichern'))
    await waitFor(() => expect(ask).toHaveBeenCalledTimes(1))
    expect(ask.mock.calls[0][0]).toMatchObject({
      message: 'Die eigene Vorlage „Eigenbau · Moss · PETG · Ø1,75 mm · 1 kg“ gibt es schon. Möchtest du sie ersetzen?',
      title: 'Vorlage ersetzen',
      kind: 'warning',
    })
    await waitFor(() => expect(screen.getByText('Als Vorlage speichern')).toBeEnabled())
    expect(host.callsOf('save_custom_template')).toHaveLength(0)
    expect(window.alert).not.toHaveBeenCalled()

    answer = true
    await user.click(screen.getByText('Als Vorlage speichern'))
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('Als Vorlage gespeichert!'))
    expect(host.callsOf('save_custom_template')).toHaveLength(1)

    // Other colour names replace nothing: no question.
    await user.type(field('Farbe (DE)'), 'Moos')
    await user.click(screen.getByText('Als Vorlage speichern'))
    await waitFor(() => expect(host.callsOf('save_custom_template')).toHaveLength(2))
    expect(ask).toHaveBeenCalledTimes(2)
  })

  it('reports the rejection as plain text', async () => {
    const { user } = setup()
    await user.type(field('Hersteller'), 'M')
    await user.click(screen.getByText('Als Vorlage speichern'))
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('Fehler beim Speichern: Command save_custom_template not found'))
  })
})
