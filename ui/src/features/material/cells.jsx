import { diagonalGradient, drawnColors, isWhite, safeColor } from '../../utils/colors'
import { fillColor, fillPercent } from '../../utils/fill'
import { plainNumber } from '../../utils/numberFormat'

export function ColorSwatch({ color, colors }) {
  const drawn = drawnColors(colors)
  if (drawn.length > 1) {
    return (
      <span
        style={{
          display: 'inline-block',
          width: '12px',
          height: '12px',
          borderRadius: '50%',
          flexShrink: 0,
          background: diagonalGradient(drawn),
          border: '0.5px solid #ddd',
        }}
      />
    )
  }
  // White gets an outline, in capitals or not (the colour chooser writes "#ffffff").
  return (
    <span
      className="color-dot"
      style={{ backgroundColor: safeColor(color), border: isWhite(color) ? '1px solid #ddd' : 'none' }}
    />
  )
}

// A stored text of any length stays within a few lines of its cell; the whole text shows on hover.
export function CellText({ text, as: Tag = 'span', className = '', style }) {
  return (
    <Tag className={className ? `cell-text ${className}` : 'cell-text'} title={text} style={style}>
      {text}
    </Tag>
  )
}

export function ColorNames({ color, colors, nameEn, nameDe }) {
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: '8px' }}>
      <ColorSwatch color={color} colors={colors} />
      <div style={{ display: 'flex', flexDirection: 'column', gap: '2px', minWidth: 0 }}>
        {nameEn ? <CellText text={nameEn} /> : null}
        {nameDe ? <CellText text={nameDe} style={{ fontSize: '0.85em', color: '#888' }} /> : null}
      </div>
    </div>
  )
}

export function FillBar({ remaining, total }) {
  const percent = fillPercent(remaining, total)
  return (
    <div className="progress-wrapper">
      <div className="progress-bar-bg">
        <div
          className="progress-bar-fill"
          style={{ width: `${Math.max(0, percent)}%`, backgroundColor: fillColor(percent) }}
        />
      </div>
      <span className="weight-text">{`${plainNumber(remaining)}g (${percent}%)`}</span>
    </div>
  )
}

function LineIcon({ color, children }) {
  return (
    <svg
      className="icon"
      width="18"
      height="18"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      style={{ color, marginLeft: '4px' }}
    >
      {children}
    </svg>
  )
}

export function SpoolIcon() {
  return (
    <LineIcon color="#3b82f6">
      <circle cx="12" cy="12" r="10" />
      <circle cx="12" cy="12" r="3" />
    </LineIcon>
  )
}

export function RefillIcon() {
  return (
    <LineIcon color="#8b5cf6">
      <path d="M21 16V8a2 2 0 0 0-1-1.73l-7-4a2 2 0 0 0-2 0l-7 4A2 2 0 0 0 3 8v8a2 2 0 0 0 1 1.73l7 4a2 2 0 0 0 2 0l7-4a2 2 0 0 0 1-1.73z" />
      <path d="M3.27 6.96 12 12.01l8.73-5.05" />
      <path d="M12 22.08V12" />
    </LineIcon>
  )
}

export function StockCounts({ spools, refills, plural = false }) {
  const spoolCount = spools ?? 0
  const refillCount = refills ?? 0
  if (spoolCount === 0 && refillCount === 0) {
    return (
      <div className="stock-compact">
        <span className="stock-zero">-</span>
      </div>
    )
  }
  return (
    <div className="stock-compact">
      {spoolCount > 0 && (
        <span className="stock-item spool" title={plural ? 'Spulen' : 'Spule'}>
          <strong>{spoolCount}</strong>
          <SpoolIcon />
        </span>
      )}
      {spoolCount > 0 && refillCount > 0 && (
        <span className="stock-divider" style={{ margin: '0 6px', color: '#ccc' }}>
          |
        </span>
      )}
      {refillCount > 0 && (
        <span className="stock-item refill" title={plural ? 'Refills' : 'Refill'}>
          <strong>{refillCount}</strong>
          <RefillIcon />
        </span>
      )}
    </div>
  )
}
