import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, makeSpool } from '../../test/fakeBridge'
import { MaterialPage } from './MaterialPage'

const EIGHT_FLAGS = {
  label: true,
  manufacturer: true,
  type: true,
  color_name: true,
  weight_remaining: true,
  stock_total: true,
  location: true,
  actions: true,
}

function setup({ spools = [], files = {}, ask = () => true, commands = {} } = {}) {
  const store = [...spools]
  const host = installFakeBridge({
    files,
    ask,
    commands: {
      get_spools: () => store,
      save_spool: ({ spool }) => spool,
      delete_spool: ({ id }) => {
        const index = store.findIndex((spool) => spool.id === id)
        if (index < 0) throw 'Spool ID nicht gefunden'
        store.splice(index, 1)
        return null
      },
      get_custom_templates: () => [],
      ...commands,
    },
  })
  const user = userEvent.setup()
  render(<MaterialPage />)
  return { host, user, store }
}

const bodyRows = () => [...document.querySelectorAll('tbody tr')]
const labelsShown = () => [...document.querySelectorAll('tbody .label-cell')].map((cell) => cell.textContent)
const headerTexts = () => [...document.querySelectorAll('thead th')].map((th) => th.textContent)
const storedFlags = (host) => JSON.parse(host.files.get('settings.json')).tables.material.visibleColumns

async function loaded(host) {
  await waitFor(() => expect(host.callsOf('plugin:fs|write_text_file').length).toBeGreaterThan(0))
}

describe('MaterialPage', () => {
  beforeEach(() => {
    vi.spyOn(window, 'alert').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })

  it('shows the empty state across nine columns, also grouped and with every column hidden', async () => {
    const { host, user } = setup()
    await loaded(host)
    const cell = screen.getByText('Keine Spulen vorhanden. Füge eine neue Spule hinzu!')
    expect(cell).toHaveAttribute('colspan', '9')
    await user.click(screen.getByRole('button', { name: '◫ Gruppieren' }))
    expect(screen.getByRole('button', { name: '☰ Liste' })).toHaveAttribute('aria-pressed', 'true')
    expect(screen.getByText('Keine Spulen vorhanden. Füge eine neue Spule hinzu!')).toBeInTheDocument()

    await user.click(screen.getByRole('button', { name: '👁 Ansicht' }))
    for (const checkbox of screen.getAllByRole('checkbox')) await user.click(checkbox)
    expect(headerTexts()).toEqual([''])
    expect(document.querySelectorAll('col')).toHaveLength(1)
    expect(screen.getByText('Keine Spulen vorhanden. Füge eine neue Spule hinzu!')).toHaveAttribute('colspan', '9')
  })

  it('lists spools with headers, fill bars, stock and swatches', async () => {
    const { host } = setup({
      spools: [
        makeSpool({ id: 1, name_en: '', name_de: 'Deutsch', weight_remaining: 99.5, weight_total: 1000, in_stock_spools: 2, in_stock_refills: 1, color: '#FFFFFF' }),
        makeSpool({ id: 2, name_en: 'Leer', weight_remaining: 5, weight_total: 0, in_stock_spools: 0, in_stock_refills: 0, color: '#ffffff' }),
        makeSpool({ id: 3, name_en: 'Bunt', weight_remaining: 812.5, colors: ['#ff0000', '#00ff00', '#0000ff'], in_stock_spools: 0, in_stock_refills: 3 }),
      ],
    })
    await loaded(host)
    await waitFor(() => expect(bodyRows()).toHaveLength(3))
    expect(headerTexts()).toEqual(['', 'Spulen-Label ⇅', 'Hersteller ▲', 'Material ⇅', 'Farbe ⇅', 'Aktuell offen ⇅', 'Lager ⇅', 'Ort ⇅', ''])
    const [first, second, third] = bodyRows()
    expect(within(first).getByText('—')).toBeInTheDocument()
    expect(within(first).getByText('Deutsch')).toBeInTheDocument()
    expect(within(first).getByText('99.5g (10%)')).toBeInTheDocument()
    expect(first.querySelector('.progress-bar-fill')).toHaveStyle({ width: '10%', backgroundColor: '#f97316' })
    expect(first.querySelector('.color-dot').style.border).toBe('1px solid rgb(221, 221, 221)')
    expect(within(first).getByTitle('Spule')).toHaveTextContent('2')
    expect(within(first).getByTitle('Refill')).toHaveTextContent('1')
    expect(within(first).getByText('|')).toHaveClass('stock-divider')

    expect(within(second).getByText('5g (0%)')).toBeInTheDocument()
    expect(second.querySelector('.progress-bar-fill').style.width).toBe('0%')
    // White in small letters (as the colour chooser writes it) is outlined too.
    expect(second.querySelector('.color-dot').style.border).toBe('1px solid rgb(221, 221, 221)')
    expect(within(second).getByText('-')).toHaveClass('stock-zero')

    expect(third.querySelector('.color-dot')).toBeNull()
    expect(third.querySelector('.color-cell span').style.background).toContain('linear-gradient')
    expect(within(third).queryByTitle('Spule')).toBeNull()
    expect(within(third).getByTitle('Refill')).toHaveTextContent('3')
  })

  it('sorts by code units, reverses on a second click and keeps ties in delivered order', async () => {
    const { host, user } = setup({
      spools: [
        makeSpool({ id: 1, manufacturer: 'A', name_en: 'apfel', in_stock_spools: 1, in_stock_refills: 2 }),
        makeSpool({ id: 2, manufacturer: 'A', name_en: 'Zitrone', in_stock_spools: 2, in_stock_refills: 0 }),
        makeSpool({ id: 3, manufacturer: 'B', name_en: 'Äpfel', in_stock_spools: 1, in_stock_refills: 0 }),
      ],
    })
    await loaded(host)
    await waitFor(() => expect(labelsShown()).toEqual(['apfel', 'Zitrone', 'Äpfel']))
    await user.click(screen.getByText('Spulen-Label'))
    expect(labelsShown()).toEqual(['Zitrone', 'apfel', 'Äpfel'])
    expect(screen.getByText('Spulen-Label').querySelector('.sort-icon')).toHaveClass('active')
    await user.click(screen.getByText('Spulen-Label'))
    expect(labelsShown()).toEqual(['Äpfel', 'apfel', 'Zitrone'])
    expect(screen.getByText('Spulen-Label')).toHaveTextContent('▼')
    await user.click(screen.getByText('Hersteller'))
    expect(labelsShown()).toEqual(['apfel', 'Zitrone', 'Äpfel'])
    await user.click(screen.getByText('Hersteller'))
    expect(labelsShown()).toEqual(['Äpfel', 'apfel', 'Zitrone'])
    await user.click(screen.getByText('Lager'))
    expect(labelsShown()).toEqual(['Äpfel', 'Zitrone', 'apfel'])
  })

  it('groups filaments, expands only groups of several and shows summed values', async () => {
    const { host, user } = setup({
      spools: [
        makeSpool({ id: 1, name_en: 'S1', location: 'Regal 1', weight_remaining: 200, weight_total: 1000 }),
        makeSpool({ id: 2, name_en: 'S2', location: 'Regal 2', weight_remaining: 300, weight_total: 1000, in_stock_spools: 0, in_stock_refills: 1 }),
        makeSpool({ id: 3, name_en: 'S3', color_name_en: 'black', location: '  ' }),
      ],
    })
    await loaded(host)
    await waitFor(() => expect(bodyRows()).toHaveLength(3))
    await user.click(screen.getByRole('button', { name: '◫ Gruppieren' }))
    let rows = bodyRows()
    expect(rows).toHaveLength(2)
    expect(rows[0]).toHaveClass('group-row')
    expect(within(rows[0]).getByText('gemischt')).toBeInTheDocument()
    expect(within(rows[0]).getByText('500g (25%)')).toBeInTheDocument()
    expect(within(rows[0]).getByTitle('Spulen')).toHaveTextContent('1')
    expect(within(rows[0]).getByTitle('Refills')).toHaveTextContent('1')
    expect(within(rows[1]).getByText('-', { selector: 'td > .cell-text' })).toBeInTheDocument()
    expect(rows[1].cells[0]).toHaveTextContent('')

    await user.click(rows[1])
    expect(screen.queryByRole('heading', { name: 'Spule bearbeiten' })).toBeNull()
    await user.click(within(rows[0]).getByText('gemischt'))
    expect(bodyRows()).toHaveLength(2)
    expect(screen.queryByRole('heading', { name: 'Spule bearbeiten' })).toBeNull()

    await user.click(within(rows[0]).getByText('▶'))
    rows = bodyRows()
    expect(rows).toHaveLength(4)
    expect(within(rows[0]).getByText('▼')).toBeInTheDocument()
    expect(rows[1]).toHaveClass('spool-row')
    expect(rows[1].querySelector('.manufacturer-cell')).toHaveTextContent('')
    expect(within(rows[1]).getByText('S1')).toBeInTheDocument()

    await user.click(screen.getByRole('button', { name: '☰ Liste' }))
    await user.click(screen.getByRole('button', { name: '◫ Gruppieren' }))
    expect(bodyRows()).toHaveLength(4)
    await user.click(within(bodyRows()[0]).getByText('▼'))
    expect(bodyRows()).toHaveLength(2)
  })

  it('orders groups by their first spool under the current sort', async () => {
    const { host, user } = setup({
      spools: [
        makeSpool({ id: 1, color_name_en: 'Red', weight_remaining: 900 }),
        makeSpool({ id: 2, color_name_en: 'Red', weight_remaining: 10 }),
        makeSpool({ id: 3, color_name_en: 'Blue', weight_remaining: 500 }),
        makeSpool({ id: 4, color_name_en: 'Blue', weight_remaining: 500 }),
      ],
    })
    await loaded(host)
    await waitFor(() => expect(bodyRows()).toHaveLength(4))
    await user.click(screen.getByText('Aktuell offen'))
    await user.click(screen.getByRole('button', { name: '◫ Gruppieren' }))
    expect(bodyRows().map((row) => row.querySelector('.color-cell').textContent)).toEqual(['RedSchwarz', 'BlueSchwarz'])
  })

  it('keeps the column choice in settings.json: eight flags, hidden after a reload', async () => {
    const { host, user } = setup({
      spools: [makeSpool()],
      files: { 'settings.json': JSON.stringify({ other: 1, tables: { material: { visibleColumns: { label: false, name_en: false } } } }) },
    })
    await loaded(host)
    expect(storedFlags(host)).toEqual({ ...EIGHT_FLAGS, label: false })
    expect(JSON.parse(host.files.get('settings.json'))).toEqual({ tables: { material: { visibleColumns: { ...EIGHT_FLAGS, label: false } } } })
    expect(headerTexts()).not.toContain('Spulen-Label ⇅')

    await user.click(screen.getByRole('button', { name: '👁 Ansicht' }))
    expect(screen.getByText('Spalten anzeigen')).toBeInTheDocument()
    await user.click(screen.getByLabelText('Lagerort'))
    expect(screen.getByLabelText('Lagerort')).not.toBeChecked()
    expect(screen.getByText('Spalten anzeigen')).toBeInTheDocument()
    await waitFor(() => expect(storedFlags(host).location).toBe(false))
    expect(headerTexts()).not.toContain('Ort ⇅')
    expect(bodyRows()[0].cells).toHaveLength(7)

    await user.click(document.querySelector('.menu-overlay'))
    expect(screen.queryByText('Spalten anzeigen')).toBeNull()
  })

  it('creates the settings file with defaults on a first visit and then writes the eight flags', async () => {
    const { host } = setup()
    await waitFor(() => expect(host.callsOf('plugin:fs|write_text_file')).toHaveLength(2))
    expect(storedFlags(host)).toEqual(EIGHT_FLAGS)
  })

  it('edits a spool from its row and saves it with its own remaining weight, German name and stock', async () => {
    const stored = makeSpool({ id: 7, name_en: 'Alt', weight_remaining: 321, in_stock_spools: 3, in_stock_refills: 2, name_de: 'x' })
    const { host, user } = setup({ spools: [stored] })
    await loaded(host)
    await user.click(await screen.findByText('Alt'))
    expect(screen.getByRole('heading', { name: 'Spule bearbeiten' })).toBeInTheDocument()
    expect(screen.queryByText('Vorlage auswählen')).toBeNull()
    expect(screen.queryByText('↺ Felder leeren')).toBeNull()
    await user.clear(screen.getByLabelText('Spulen-Label (optional)'))
    await user.type(screen.getByLabelText('Spulen-Label (optional)'), 'Neu')
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'Spule bearbeiten' })).toBeNull())
    const sent = host.callsOf('save_spool')[0].args.spool
    expect(sent).toMatchObject({ id: 7, name_en: 'Neu', name_de: 'x', weight_remaining: 321, in_stock_spools: 3, in_stock_refills: 2 })
    expect(host.callsOf('get_spools')).toHaveLength(2)
  })

  it('opens a new spool with defaults after editing another', async () => {
    const { host, user } = setup({ spools: [makeSpool({ name_en: 'Alt', manufacturer: 'Edited' })] })
    await loaded(host)
    await user.click(await screen.findByText('✎'))
    expect(screen.getByLabelText('Hersteller')).toHaveValue('Edited')
    await user.click(screen.getByRole('button', { name: 'Abbrechen' }))
    await user.click(screen.getByRole('button', { name: '+ Neue Spule' }))
    expect(screen.getByRole('heading', { name: 'Neue Spule hinzufügen' })).toBeInTheDocument()
    expect(screen.getByLabelText('Hersteller')).toHaveValue('')
  })

  it('reports a failed save as JSON and keeps the editor', async () => {
    const { host, user } = setup({ spools: [makeSpool()], commands: { save_spool: () => { throw 'invalid type: null, expected f64' } } })
    await loaded(host)
    await user.click(await screen.findByText('PLA #1'))
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('Fehler beim Speichern: "invalid type: null, expected f64"'))
    expect(screen.getByRole('heading', { name: 'Spule bearbeiten' })).toBeInTheDocument()
  })

  it('asks before deleting; no sends nothing, yes deletes and reloads', async () => {
    let answer = false
    const { host, user } = setup({ spools: [makeSpool({ id: 4 })], ask: () => answer })
    await loaded(host)
    await user.click(await screen.findByText('🗑'))
    expect(host.callsOf('plugin:dialog|ask')[0].args).toEqual({
      message: 'Möchtest du diese Spule wirklich löschen?',
      title: 'Spule löschen',
      kind: 'warning',
    })
    expect(host.callsOf('delete_spool')).toHaveLength(0)
    expect(screen.queryByRole('heading', { name: 'Spule bearbeiten' })).toBeNull()

    answer = true
    await user.click(screen.getByText('🗑'))
    await waitFor(() => expect(screen.getByText('Keine Spulen vorhanden. Füge eine neue Spule hinzu!')).toBeInTheDocument())
    expect(host.callsOf('delete_spool')[0].args).toEqual({ id: 4 })
  })

  it('deletes once per question: more clicks while a delete runs do nothing', async () => {
    let finish
    const { host, user, store } = setup({
      spools: [makeSpool({ id: 4, name_en: 'Eins' }), makeSpool({ id: 5, name_en: 'Zwei' })],
      commands: {
        delete_spool: ({ id }) =>
          new Promise((resolve) => {
            finish = () => {
              store.splice(store.findIndex((spool) => spool.id === id), 1)
              resolve(null)
            }
          }),
      },
    })
    await loaded(host)
    const [first, second] = await waitFor(() => {
      const buttons = screen.getAllByText('🗑')
      expect(buttons).toHaveLength(2)
      return buttons
    })
    await user.click(first)
    await waitFor(() => expect(host.callsOf('delete_spool')).toHaveLength(1))
    await user.click(first)
    await user.click(second)
    expect(host.callsOf('plugin:dialog|ask')).toHaveLength(1)
    expect(host.callsOf('delete_spool')).toHaveLength(1)
    finish()
    await waitFor(() => expect(labelsShown()).toEqual(['Zwei']))
    await user.click(screen.getByText('🗑'))
    await waitFor(() => expect(host.callsOf('delete_spool')).toHaveLength(2))
    expect(host.callsOf('delete_spool')[1].args).toEqual({ id: 5 })
  })

  it('does not delete a spool without an id, and reports a vanished spool', async () => {
    const { host, user } = setup({
      spools: [makeSpool({ id: 0, name_en: 'Null' }), makeSpool({ id: 9, name_en: 'Weg' })],
      commands: { delete_spool: () => { throw 'Spool ID nicht gefunden' } },
    })
    await loaded(host)
    const [nullRow, goneRow] = await waitFor(() => {
      const rows = bodyRows()
      expect(rows).toHaveLength(2)
      return rows
    })
    await user.click(within(nullRow).getByText('🗑'))
    expect(host.callsOf('plugin:dialog|ask')).toHaveLength(0)
    await user.click(within(goneRow).getByText('🗑'))
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('Fehler beim Löschen: "Spool ID nicht gefunden"'))
    expect(bodyRows()).toHaveLength(2)
  })

  it('deletes nothing when the question itself fails', async () => {
    const { host, user } = setup({ spools: [makeSpool()], commands: { 'plugin:dialog|ask': () => { throw 'no dialog' } } })
    await loaded(host)
    await user.click(await screen.findByText('🗑'))
    await new Promise((resolve) => setTimeout(resolve, 10))
    expect(host.callsOf('delete_spool')).toHaveLength(0)
    expect(window.alert).not.toHaveBeenCalled()
  })

  it('alerts a failed list load with the JSON error', async () => {
    const { host } = setup({ commands: { get_spools: () => { throw 'Konnte DB nicht öffnen' } } })
    await loaded(host)
    expect(window.alert).toHaveBeenCalledWith('Fehler beim Laden der Daten: "Konnte DB nicht öffnen"')
    expect(console.error).toHaveBeenCalledWith('Fehler beim Laden der Spulen:', 'Konnte DB nicht öffnen')
  })
})
