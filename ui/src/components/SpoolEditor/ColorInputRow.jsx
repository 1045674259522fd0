import { useMemo } from 'react'
import { diagonalGradient, drawnColors, hexColor } from '../../utils/colors'

// A multi-coloured filament (two or more colours in its list) shows its colours and cannot be
// edited here; only a template or the reset changes the colour list. Any other filament is
// single-coloured and its colour is edited here.
export function ColorInputRow({ color, colors, onChange }) {
  // The picker takes only "#rrggbb": it starts on the stored colour as the browser draws it,
  // while the text keeps what is stored until a colour is picked.
  const picked = useMemo(() => hexColor(color) ?? '#000000', [color])
  const drawn = drawnColors(colors)
  if (drawn.length > 1) {
    return (
      <div className="color-input-row">
        <div
          style={{
            width: '36px',
            height: '36px',
            flexShrink: 0,
            background: diagonalGradient(drawn),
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
        value={picked}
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
