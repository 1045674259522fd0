import { diagonalGradient, isMultiColor } from '../../utils/colors'

// A multi-coloured filament shows its colours and cannot be edited here; only a template or
// the reset changes the colour list.
export function ColorInputRow({ color, colors, onChange }) {
  if (isMultiColor(colors)) {
    return (
      <div className="color-input-row">
        <div
          style={{
            width: '36px',
            height: '36px',
            flexShrink: 0,
            background: diagonalGradient(colors),
            border: '1px solid #ddd',
            borderRadius: '4px',
            cursor: 'pointer',
          }}
        />
        <input type="text" className="hex-input-compact" value="mehrfarbig" disabled readOnly />
      </div>
    )
  }
  return (
    <div className="color-input-row">
      <input
        type="color"
        id="color"
        name="color"
        className="color-picker-compact"
        value={color ?? ''}
        onChange={onChange}
      />
      <input
        type="text"
        name="color"
        className="hex-input-compact"
        placeholder="#000000"
        value={color ?? ''}
        onChange={onChange}
      />
    </div>
  )
}
