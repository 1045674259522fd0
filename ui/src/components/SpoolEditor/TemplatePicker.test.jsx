import { fireEvent, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it, vi } from 'vitest'
import { makeTemplate } from '../../test/fakeBridge'
import { TemplatePicker } from './TemplatePicker'

const maker = (i) => `Hersteller ${String(i).padStart(4, '0')}`
const templates = Array.from({ length: 5000 }, (_, i) => makeTemplate({ id: i + 1, manufacturer: maker(i) }))

const entries = () => [...document.querySelectorAll('.template-list .template-item')]
const labels = () => entries().map((item) => item.querySelector('.template-item-main').textContent.split(' · ')[0])

function renderPicker(search = '') {
  const onApply = vi.fn()
  const view = render(
    <TemplatePicker templates={templates} search={search} onSearch={() => {}} onApply={onApply} onDelete={() => {}} onClose={() => {}} />,
  )
  return { onApply, ...view }
}

describe('TemplatePicker with many templates', () => {
  it('draws a window of the list, brings later entries as it scrolls and applies the one clicked', () => {
    const { onApply } = renderPicker()
    expect(entries().length).toBeGreaterThan(5)
    expect(entries().length).toBeLessThan(60)
    expect(labels().slice(0, 2)).toEqual([maker(0), maker(1)])
    const list = document.querySelector('.template-list')
    expect(list.lastElementChild).toHaveAttribute('aria-hidden', 'true')

    // jsdom lays nothing out: the list is given a height and scrolled by hand.
    Object.defineProperty(list, 'clientHeight', { configurable: true, value: 400 })
    list.scrollTop = 4000 * 42
    fireEvent.scroll(list)
    expect(labels()).toContain(maker(4000))
    expect(labels()).not.toContain(maker(1))
    // The active entry (the first, until another takes the focus) stays drawn, before a spacer.
    expect(labels()[0]).toBe(maker(0))
    expect(entries()[0].nextElementSibling).toHaveAttribute('aria-hidden', 'true')
    fireEvent.click(screen.getByText(new RegExp(`^${maker(4000)} ·`)))
    expect(onApply).toHaveBeenCalledWith(templates[4000])
  })

  it('lists what the search keeps, from the top', () => {
    renderPicker('hersteller 4999')
    expect(labels()).toEqual([maker(4999)])
    expect(document.querySelectorAll('.template-list > [aria-hidden]')).toHaveLength(0)
  })
})

describe('TemplatePicker swatches', () => {
  it.each([
    ['a single colour', { color: '#ff0000' }, '#ff0000'],
    ['a stored text that is no colour', { color: 'url(http://127.0.0.1/leak)' }, '#cccccc'],
    ['a list holding a gradient fragment', { color: '', colors: ['red 0%, red 100%), url(http://127.0.0.1/leak), linear-gradient(red', 'blue'] }, 'blue'],
    ['a list whose first entry is a colour', { color: '', colors: ['#00ff00', 'url(x)'] }, '#00ff00'],
    ['a list of one colour beside a text that is none', { color: '#0000ff', colors: ['bogus', '#00ff00'] }, '#0000ff'],
    ['a list without a colour', { color: '#0000ff', colors: ['bogus', 'url(x)'] }, '#0000ff'],
  ])('fills %s only with a colour', (_, fields, fill) => {
    render(
      <TemplatePicker
        templates={[makeTemplate(fields)]}
        search=""
        onSearch={() => {}}
        onApply={() => {}}
        onDelete={() => {}}
        onClose={() => {}}
      />,
    )
    expect(document.querySelector('.template-swatch circle')).toHaveAttribute('fill', fill)
  })
})

describe('TemplatePicker from the keyboard', () => {
  const mine = makeTemplate({ id: 7, manufacturer: 'Eigen', is_system: false })
  const list = [makeTemplate({ id: 1, manufacturer: 'Erster' }), mine, makeTemplate({ id: 3, manufacturer: 'Dritter' })]

  function renderKeyboardPicker() {
    const onApply = vi.fn()
    render(<TemplatePicker templates={list} search="" onSearch={() => {}} onApply={onApply} onDelete={() => {}} onClose={() => {}} />)
    return { onApply, search: screen.getByPlaceholderText('Suchen (Hersteller, Material, eigene)...') }
  }

  it('moves from the search through the options with the arrow keys and chooses with Enter or Space', () => {
    const { onApply, search } = renderKeyboardPicker()
    const options = screen.getAllByRole('option')
    expect(screen.getByRole('listbox', { name: 'Vorlage auswählen' })).toContainElement(options[0])
    // One Tab stop: the active entry, and the delete button of the active entry alone.
    expect(options.map((option) => option.tabIndex)).toEqual([0, -1, -1])
    const remove = screen.getByRole('button', { name: 'Vorlage löschen' })
    expect(remove.tabIndex).toBe(-1)
    fireEvent.keyDown(search, { key: 'ArrowDown' })
    expect(options[0]).toHaveFocus()
    fireEvent.keyDown(options[0], { key: 'ArrowDown' })
    fireEvent.keyDown(options[1], { key: 'ArrowDown' })
    fireEvent.keyDown(options[2], { key: 'ArrowDown' })
    expect(options[2]).toHaveFocus()
    fireEvent.keyDown(options[2], { key: 'Enter' })
    expect(onApply).toHaveBeenLastCalledWith(list[2])
    expect(options.map((option) => option.tabIndex)).toEqual([-1, -1, 0])
    fireEvent.keyDown(options[2], { key: 'ArrowUp' })
    expect(options.map((option) => option.tabIndex)).toEqual([-1, 0, -1])
    expect(remove.tabIndex).toBe(0)
    fireEvent.keyDown(options[1], { key: ' ' })
    expect(onApply).toHaveBeenLastCalledWith(mine)
    fireEvent.keyDown(options[1], { key: 'ArrowUp' })
    fireEvent.keyDown(options[0], { key: 'ArrowUp' })
    expect(search).toHaveFocus()
    // Enter on the delete button inside an option is the button's own.
    fireEvent.keyDown(screen.getByRole('button', { name: 'Vorlage löschen' }), { key: 'Enter' })
    expect(onApply).toHaveBeenCalledTimes(2)
  })
})

describe('TemplatePicker keys over the whole list', () => {
  // More entries than are drawn at once; jsdom scrolls nothing, so only the index counts.
  const many = Array.from({ length: 120 }, (_, i) =>
    makeTemplate({ id: i + 1, manufacturer: maker(i), is_system: i !== 60 }),
  )
  const focusedIndex = () => Number(document.activeElement.dataset.index)
  const press = (key, times = 1) => {
    for (let i = 0; i < times; i += 1) fireEvent.keyDown(document.activeElement, { key })
  }

  it('goes by the entry index to the last entry and back to the search; Tab leaves the list', async () => {
    const user = userEvent.setup()
    render(<TemplatePicker templates={many} search="" onSearch={() => {}} onApply={() => {}} onDelete={() => {}} onClose={() => {}} />)
    const search = screen.getByPlaceholderText('Suchen (Hersteller, Material, eigene)...')
    expect(entries().length).toBeLessThan(60)
    press('ArrowDown')
    expect(focusedIndex()).toBe(0)
    press('ArrowDown', 130)
    expect(focusedIndex()).toBe(119)
    expect(document.activeElement).toHaveTextContent(maker(119))
    press('ArrowUp', 119)
    expect(focusedIndex()).toBe(0)
    press('ArrowUp')
    expect(search).toHaveFocus()

    // One Tab stop for the list; the user template's delete button after its entry.
    press('ArrowDown')
    press('ArrowDown', 60)
    expect(focusedIndex()).toBe(60)
    await user.tab()
    expect(document.activeElement).toHaveAccessibleName('Vorlage löschen')
    await user.tab()
    expect(document.activeElement).toHaveTextContent('Abbrechen')
    // Back into the list from the search: the same entry.
    search.focus()
    await user.tab()
    expect(focusedIndex()).toBe(60)
    press('ArrowDown')
    await user.tab()
    expect(document.activeElement).toHaveTextContent('Abbrechen')
  })
})
