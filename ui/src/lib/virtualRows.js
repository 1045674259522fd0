// Long lists (the material table, the template picker) draw only the rows in view, plus a few at
// each end; spacers above and below stand in for the rest, so the rows stay in normal flow and keep
// their table or list markup.
import { useCallback } from 'react'
import { defaultRangeExtractor, measureElement, observeElementRect, useVirtualizer } from '@tanstack/react-virtual'

const OVERSCAN = 8

// Until the scroll element has a height of its own (not laid out yet, or never, as in a document
// without layout) the first window's worth of rows is drawn, as before it was found.
function observeLaidOutRect(instance, onRect) {
  return observeElementRect(instance, (rect) =>
    onRect(rect.height > 0 ? rect : instance.options.initialRect),
  )
}

// A row without a height of its own keeps its estimate instead of counting as empty.
function measureLaidOutRow(element, entry, instance) {
  const size = measureElement(element, entry, instance)
  return size > 0 ? size : instance.options.estimateSize(instance.indexFromElement(element))
}

function viewportRect() {
  return { width: window.innerWidth, height: window.innerHeight }
}

// items: the virtual items to draw; before and after: the spacers' heights in pixels.
// scrollMargin: where the first row starts inside the scroll element's content.
// keep: an index that is drawn wherever the list stands (the entry that has or takes the focus);
// apart from the window it stands after a spacer of its own, gapBefore(k) pixels before item k.
export function useVirtualRows({ count, estimateSize, getItemKey, getScrollElement, scrollMargin = 0, keep = -1 }) {
  const rangeExtractor = useCallback(
    (range) => {
      const indexes = defaultRangeExtractor(range)
      if (keep < 0 || keep >= range.count || indexes.includes(keep)) return indexes
      return [...indexes, keep].sort((a, b) => a - b)
    },
    [keep],
  )
  const virtualizer = useVirtualizer({
    count,
    estimateSize,
    getItemKey,
    getScrollElement,
    scrollMargin,
    overscan: OVERSCAN,
    initialRect: viewportRect(),
    observeElementRect: observeLaidOutRect,
    measureElement: measureLaidOutRow,
    rangeExtractor,
  })
  const items = virtualizer.getVirtualItems()
  const total = virtualizer.getTotalSize()
  const before = items.length > 0 ? items[0].start - scrollMargin : 0
  const after = items.length > 0 ? total - (items[items.length - 1].end - scrollMargin) : 0
  return {
    items,
    before: Math.max(0, before),
    after: Math.max(0, after),
    gapBefore: (k) => (k === 0 ? 0 : Math.max(0, items[k].start - items[k - 1].end)),
    measureRow: virtualizer.measureElement,
  }
}

// The nearest ancestor of element that scrolls vertically, or null.
export function scrollingAncestor(element) {
  for (let node = element?.parentElement; node; node = node.parentElement) {
    const { overflowY } = window.getComputedStyle(node)
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return node
  }
  return null
}
