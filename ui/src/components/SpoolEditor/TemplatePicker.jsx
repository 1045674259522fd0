import { useId, useMemo, useRef } from 'react'
import { useVirtualRows } from '../../lib/virtualRows'
import { colorStops, isMultiColor, safeColor } from '../../utils/colors'
import { filterTemplates, templateLabel } from '../../utils/templates'

function TemplateSwatch({ color, colors }) {
  const list = Array.isArray(colors) ? colors : []
  const gradientId = 'swatch-' + useId().replace(/[^a-zA-Z0-9_-]/g, '')
  if (!color && list.length === 0) return null
  const multi = isMultiColor(list)
  const fill = multi
    ? `url(#${gradientId})`
    : safeColor(color) || safeColor(list[0]) || '#cccccc'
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
            {colorStops(list).map((stop, index) => (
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
    <div className="template-item" onClick={() => onApply(template)} {...itemProps}>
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

// The entries in view, with spacers standing in for the others; the list itself scrolls.
function TemplateList({ templates, onApply, onDelete }) {
  const listRef = useRef(null)
  const { items, before, after, measureRow } = useVirtualRows({
    count: templates.length,
    estimateSize: () => ITEM_ESTIMATE,
    getItemKey: (index) => templateKey(templates[index], index),
    getScrollElement: () => listRef.current,
  })
  return (
    <div className="template-list" ref={listRef}>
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
  return (
    // The dark layer swallows clicks: it neither closes the picker nor reaches the editor.
    <div className="template-overlay-container" onClick={(event) => event.stopPropagation()}>
      <div className="template-overlay-wrapper" role="dialog" aria-label="Vorlage auswählen">
        <div className="template-header">
          <h3 className="template-title">Vorlage auswählen</h3>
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
            autoFocus
          />
        </div>
        <TemplateList templates={visible} onApply={onApply} onDelete={onDelete} />
        <div className="template-footer">
          <button type="button" className="btn-cancel" onClick={onClose}>
            Abbrechen
          </button>
        </div>
      </div>
    </div>
  )
}
