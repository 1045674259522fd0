import { Fragment, useId, useLayoutEffect, useMemo, useRef, useState } from 'react'
import { flushSync } from 'react-dom'
import { useVirtualRows } from '../../lib/virtualRows'
import { colorStops, drawnColors, isColor, safeColor } from '../../utils/colors'
import { filterTemplates, templateLabel } from '../../utils/templates'

function TemplateSwatch({ color, colors }) {
  const list = Array.isArray(colors) ? colors : []
  const gradientId = 'swatch-' + useId().replace(/[^a-zA-Z0-9_-]/g, '')
  if (!color && list.length === 0) return null
  const drawn = drawnColors(list)
  const multi = drawn.length > 1
  const fill = multi
    ? `url(#${gradientId})`
    : safeColor(color) || list.find(isColor) || '#cccccc'
  return (
    <svg
      className="template-swatch"
      width="18"
      height="18"
      viewBox="0 0 18 18"
      role="img"
      aria-label="Farbe"
    >
      {multi && (
        <defs>
          <linearGradient id={gradientId} x1="0" y1="0" x2="1" y2="1">
            {colorStops(drawn).map((stop, index) => (
              <stop key={index} offset={`${stop.offset}%`} stopColor={stop.color} />
            ))}
          </linearGradient>
        </defs>
      )}
      <circle cx="9" cy="9" r="7.5" fill={fill} stroke="#ddd" strokeWidth="1" />
    </svg>
  )
}

// No template carries meta text yet; an empty slot shows nothing at all.
function templateMeta() {
  return ''
}

// One entry on one line: padding, the 18px swatch or delete button, the bottom border.
const ITEM_ESTIMATE = 42

// The list is one stop for Tab: only its active entry (the one focused last, at first the first)
// takes the focus by Tab, and after it the delete button of that entry when it is a user template.
function TemplateItem({ template, active, onApply, onDelete, itemProps }) {
  const meta = templateMeta(template)
  const tabIndex = active ? 0 : -1
  return (
    <div
      className="template-item"
      role="option"
      aria-selected="false"
      tabIndex={tabIndex}
      onClick={() => onApply(template)}
      onKeyDown={(event) => {
        // Keys on the delete button are the button's own.
        if (event.target !== event.currentTarget) return
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault()
          onApply(template)
        }
      }}
      {...itemProps}
    >
      <div className="template-item-left">
        <div className="template-item-title">
          <span className="template-item-main">{templateLabel(template)}</span>
          {meta ? <span className="template-item-meta">({meta})</span> : null}
        </div>
      </div>
      <div className="template-item-right">
        <TemplateSwatch color={template.color} colors={template.colors} />
        {!template.is_system && (
          <button
            type="button"
            className="btn-icon btn-icon-danger"
            title="Vorlage löschen"
            aria-label="Vorlage löschen"
            tabIndex={tabIndex}
            onClick={(event) => {
              event.stopPropagation()
              onDelete(template)
            }}
          >
            🗑️
          </button>
        )}
        <span className="template-arrow" aria-hidden="true">
          ➜
        </span>
      </div>
    </div>
  )
}

const templateKey = (template, index) => template.id ?? `template:${index}`

// The entries in view, with spacers standing in for the others; the list itself scrolls. The
// active entry is always drawn, wherever the list stands, so that Tab finds it and the arrow keys
// can focus their target at once, however fast they come: Up and Down go by the entry's index in
// the whole list, draw the target, bring it into view and focus it, all within the key press.
// Up from the first entry goes back to the search. `focusFirst` receives the function that
// focuses the first entry (Down in the search).
function TemplateList({ templates, onApply, onDelete, labelledBy, search, focusFirst }) {
  const listRef = useRef(null)
  // The active entry's index, for the list it was chosen in; a new list starts at its first entry.
  const [activeIn, setActiveIn] = useState({ templates, index: 0 })
  const active = activeIn.templates === templates ? Math.min(activeIn.index, templates.length - 1) : 0
  const activate = (index) =>
    setActiveIn((current) => (current.templates === templates && current.index === index ? current : { templates, index }))
  const { items, before, after, gapBefore, measureRow } = useVirtualRows({
    count: templates.length,
    estimateSize: () => ITEM_ESTIMATE,
    getItemKey: (index) => templateKey(templates[index], index),
    getScrollElement: () => listRef.current,
    keep: active,
  })

  function focusEntry(index) {
    flushSync(() => activate(index))
    const entry = listRef.current?.querySelector(`[role="option"][data-index="${index}"]`)
    if (!entry) return
    entry.scrollIntoView({ block: 'nearest' })
    entry.focus({ preventScroll: true })
  }
  useLayoutEffect(() => {
    focusFirst.current = () => {
      if (templates.length === 0) return false
      focusEntry(0)
      return true
    }
  })

  function onKeyDown(event) {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return
    const entry = event.target.closest?.('[role="option"]')
    if (!entry) return
    event.preventDefault()
    const next = Number(entry.dataset.index) + (event.key === 'ArrowDown' ? 1 : -1)
    if (next < 0) search.current?.focus()
    else if (next < templates.length) focusEntry(next)
  }

  return (
    <div
      className="template-list"
      ref={listRef}
      role={templates.length === 0 ? undefined : 'listbox'}
      aria-labelledby={templates.length === 0 ? undefined : labelledBy}
      onKeyDown={onKeyDown}
    >
      {templates.length === 0 ? (
        <div className="template-empty">Keine Vorlagen gefunden.</div>
      ) : (
        <>
          {before > 0 && <div aria-hidden="true" style={{ height: `${before}px` }} />}
          {items.map((item, k) => {
            const template = templates[item.index]
            const gap = gapBefore(k)
            return (
              <Fragment key={templateKey(template, item.index)}>
                {gap > 0 && <div aria-hidden="true" style={{ height: `${gap}px` }} />}
                <TemplateItem
                  template={template}
                  active={item.index === active}
                  onApply={onApply}
                  onDelete={onDelete}
                  itemProps={{
                    ref: measureRow,
                    'data-index': item.index,
                    // A click or Tab makes the entry the active one.
                    onFocus: () => activate(item.index),
                  }}
                />
              </Fragment>
            )
          })}
          {after > 0 && <div aria-hidden="true" style={{ height: `${after}px` }} />}
        </>
      )}
    </div>
  )
}

export function TemplatePicker({ templates, search, onSearch, onApply, onDelete, onClose }) {
  const visible = useMemo(() => filterTemplates(templates, search), [templates, search])
  const titleId = useId()
  const searchInput = useRef(null)
  const focusFirst = useRef(null)
  return (
    // The dark layer swallows clicks: it neither closes the picker nor reaches the editor.
    <div className="template-overlay-container" onClick={(event) => event.stopPropagation()}>
      <div className="template-overlay-wrapper" role="dialog" aria-label="Vorlage auswählen">
        <div className="template-header">
          <h3 className="template-title" id={titleId}>Vorlage auswählen</h3>
          <button
            type="button"
            className="template-close-btn"
            aria-label="Overlay schließen"
            onClick={onClose}
          >
            ×
          </button>
        </div>
        <div className="template-search">
          <input
            type="text"
            className="template-search-input"
            placeholder="Suchen (Hersteller, Material, eigene)..."
            value={search}
            onChange={(event) => onSearch(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== 'ArrowDown') return
              if (focusFirst.current?.()) event.preventDefault()
            }}
            ref={searchInput}
            autoFocus
          />
        </div>
        <TemplateList
          templates={visible}
          onApply={onApply}
          onDelete={onDelete}
          labelledBy={titleId}
          search={searchInput}
          focusFirst={focusFirst}
        />
        <div className="template-footer">
          <button type="button" className="btn-cancel" onClick={onClose}>
            Abbrechen
          </button>
        </div>
      </div>
    </div>
  )
}
