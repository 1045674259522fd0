import { fireEvent, render, screen } from '@testing-library/react'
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
    expect(labels()).not.toContain(maker(0))
    expect(list.firstElementChild).toHaveAttribute('aria-hidden', 'true')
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
    expect(options.map((option) => option.tabIndex)).toEqual([0, 0, 0])
    fireEvent.keyDown(search, { key: 'ArrowDown' })
    expect(options[0]).toHaveFocus()
    fireEvent.keyDown(options[0], { key: 'ArrowDown' })
    fireEvent.keyDown(options[1], { key: 'ArrowDown' })
    fireEvent.keyDown(options[2], { key: 'ArrowDown' })
    expect(options[2]).toHaveFocus()
    fireEvent.keyDown(options[2], { key: 'Enter' })
    expect(onApply).toHaveBeenLastCalledWith(list[2])
    fireEvent.keyDown(options[2], { key: 'ArrowUp' })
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
