import { useId, useMemo, useRef } from 'react'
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

function TemplateItem({ template, onApply, onDelete, itemProps }) {
  const meta = templateMeta(template)
  return (
    <div
      className="template-item"
      role="option"
      aria-selected="false"
      tabIndex={0}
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

// Up and down move the focus from entry to entry; up from the first goes back to the search.
function moveFocus(event, search) {
  if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return
  const entry = event.target.closest?.('[role="option"]')
  if (!entry || entry !== event.target) return
  const entries = [...event.currentTarget.querySelectorAll('[role="option"]')]
  const next = entries[entries.indexOf(entry) + (event.key === 'ArrowDown' ? 1 : -1)]
  event.preventDefault()
  if (next) next.focus()
  else if (event.key === 'ArrowUp') search.current?.focus()
}

// The entries in view, with spacers standing in for the others; the list itself scrolls.
function TemplateList({ templates, onApply, onDelete, labelledBy, search }) {
  const listRef = useRef(null)
  const { items, before, after, measureRow } = useVirtualRows({
    count: templates.length,
    estimateSize: () => ITEM_ESTIMATE,
    getItemKey: (index) => templateKey(templates[index], index),
    getScrollElement: () => listRef.current,
  })
  return (
    <div
      className="template-list"
      ref={listRef}
      role={templates.length === 0 ? undefined : 'listbox'}
      aria-labelledby={templates.length === 0 ? undefined : labelledBy}
      onKeyDown={(event) => moveFocus(event, search)}
    >
      {templates.length === 0 ? (
        <div className="template-empty">Keine Vorlagen gefunden.</div>
      ) : (
        <>
          {before > 0 && <div aria-hidden="true" style={{ height: `${before}px` }} />}
          {items.map((item) => {
            const template = templates[item.index]
            return (
              <TemplateItem
                key={templateKey(template, item.index)}
                template={template}
                onApply={onApply}
                onDelete={onDelete}
                itemProps={{ ref: measureRow, 'data-index': item.index }}
              />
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
              const first = event.currentTarget.closest('.template-overlay-wrapper').querySelector('[role="option"]')
              if (!first) return
              event.preventDefault()
              first.focus()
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
