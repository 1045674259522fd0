import { fireEvent, render, screen, within } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { makeSpool } from '../../test/fakeBridge'
import { buildGroups } from '../../utils/groups'
import { initialColumnFlags } from './columns'
import { SpoolTable } from './SpoolTable'

const SORT = { key: 'manufacturer', direction: 'asc' }
const label = (i) => `Spule ${String(i).padStart(4, '0')}`
const manySpools = (count, fields = () => ({})) =>
  Array.from({ length: count }, (_, i) => makeSpool({ id: i + 1, name_en: label(i), ...fields(i) }))

// jsdom lays nothing out: give the scrolling element a height, and let the table's body move up
// as the element scrolls, as a browser would.
function layOut(scroller, height) {
  Object.defineProperty(scroller, 'clientHeight', { configurable: true, value: height })
  const body = scroller.querySelector('tbody')
  body.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: -scroller.scrollTop, width: 800, height: 0 })
}

function scrollTo(scroller, top) {
  scroller.scrollTop = top
  fireEvent.scroll(scroller)
}

function renderTable(props, { inScroller = false } = {}) {
  const handlers = { onSort: vi.fn(), onToggleGroup: vi.fn(), onEdit: vi.fn(), onDelete: vi.fn() }
  const table = (
    <SpoolTable
      groups={[]}
      grouped={false}
      flags={initialColumnFlags()}
      sort={SORT}
      expandedGroups={new Set()}
      {...handlers}
      {...props}
    />
  )
  const { container, rerender } = render(inScroller ? <div style={{ overflowY: 'auto' }}>{table}</div> : table)
  return { handlers, scroller: container.firstChild, rerender }
}

const rows = () => [...document.querySelectorAll('.spool-table tbody tr')]
const drawnLabels = () => [...document.querySelectorAll('tbody .label-cell')].map((cell) => cell.textContent)

describe('SpoolTable with many rows', () => {
  it('draws a window of 5,000 spools, with row counts for screen readers and a hidden spacer for the rest', () => {
    renderTable({ spools: manySpools(5000) })
    const drawn = document.querySelectorAll('tbody tr.spool-row')
    expect(drawn.length).toBeGreaterThan(10)
    expect(drawn.length).toBeLessThan(60)
    expect(drawnLabels().slice(0, 3)).toEqual([label(0), label(1), label(2)])
    expect(screen.getByRole('table')).toHaveAttribute('aria-rowcount', '5001')
    expect(document.querySelector('thead tr')).toHaveAttribute('aria-rowindex', '1')
    expect([...drawn].map((row) => row.getAttribute('aria-rowindex')).slice(0, 3)).toEqual(['2', '3', '4'])

    const spacer = rows().at(-1)
    expect(spacer).toHaveAttribute('aria-hidden', 'true')
    expect(spacer).not.toHaveClass('spool-row')
    expect(spacer.cells).toHaveLength(1)
    expect(spacer.cells[0]).toHaveAttribute('colspan', '9')
    expect(parseFloat(spacer.cells[0].style.height)).toBeGreaterThan(100_000)
  })

  it('brings later rows as the page scrolls, and a click opens the spool under the pointer', () => {
    const spools = manySpools(5000)
    const { scroller, handlers } = renderTable({ spools }, { inScroller: true })
    layOut(scroller, 600)
    scrollTo(scroller, 0)
    scrollTo(scroller, 3000 * 42)

    expect(drawnLabels()).toContain(label(3000))
    expect(drawnLabels()).not.toContain(label(0))
    expect(rows()[0]).toHaveAttribute('aria-hidden', 'true')
    expect(rows().at(-1)).toHaveAttribute('aria-hidden', 'true')
    const row = screen.getByText(label(3000)).closest('tr')
    expect(row).toHaveAttribute('aria-rowindex', '3002')
    fireEvent.click(row)
    expect(handlers.onEdit).toHaveBeenCalledWith(spools[3000])

    scrollTo(scroller, 5000 * 42)
    expect(drawnLabels().at(-1)).toBe(label(4999))
    expect(rows().at(-1)).toHaveClass('spool-row')
  })

  it('counts an open group and its spools among the rows, in their order', () => {
    const spools = manySpools(5000, (i) => ({ color_name_en: `Farbe ${Math.floor(i / 50)}` }))
    const groups = buildGroups(spools)
    const { handlers } = renderTable({ spools, groups, grouped: true, expandedGroups: new Set([groups[1].key]) })
    expect(screen.getByRole('table')).toHaveAttribute('aria-rowcount', String(100 + 50 + 1))
    const drawn = rows().filter((row) => !row.hasAttribute('aria-hidden'))
    expect(drawn.slice(0, 4).map((row) => row.className)).toEqual(['group-row', 'group-row', 'spool-row', 'spool-row'])
    expect(drawn[2]).toHaveAttribute('aria-rowindex', '4')
    expect(within(drawn[2]).getByText(label(50))).toBeInTheDocument()
    fireEvent.click(within(drawn[1]).getByText('▼'))
    expect(handlers.onToggleGroup).toHaveBeenCalledWith(groups[1].key)
  })
})
