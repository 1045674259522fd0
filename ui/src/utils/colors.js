// Colour texts come from the database and from templates. Only a text that the browser itself
// reads as a colour reaches a style; anything else (a gradient fragment, a url()) is dropped.
// A text holding var() or another substitution (or a keyword such as inherit) passes the check
// of every property, a colour never passes that of a length: such texts are no colours either.
export function isColor(text) {
  return (
    typeof text === 'string' &&
    typeof CSS !== 'undefined' &&
    CSS.supports('color', text) &&
    !CSS.supports('width', text)
  )
}

// Evenly spaced stops for a list of colours: stop i of n at i/(n-1)·100 %.
export function colorStops(colors) {
  const last = colors.length - 1
  return colors.map((color, i) => ({ color, offset: last > 0 ? (i / last) * 100 : 0 }))
}

// A diagonal gradient from the top left to the bottom right through the colours.
export function diagonalGradient(colors) {
  const stops = colorStops(colors).map(({ color, offset }) => `${color} ${offset}%`)
  return `linear-gradient(to bottom right, ${stops.join(', ')})`
}

// The one rule for table, editor and picker: a filament is multi-coloured when its list holds
// two or more texts that are colours, and then it draws those colours (a gradient); else the
// list draws nothing (an empty list) and the filament is single-coloured, drawn with its colour.
export function drawnColors(colors) {
  const drawn = Array.isArray(colors) ? colors.filter(isColor) : []
  return drawn.length > 1 ? drawn : []
}

// The single colour as a style value, or nothing when the text is not a colour.
export function safeColor(color) {
  return isColor(color) ? color : undefined
}

// White, written in capitals or not ("#FFFFFF", "#ffffff"), which needs an outline to be seen.
export function isWhite(color) {
  return typeof color === 'string' && color.toLowerCase() === '#ffffff'
}

const HEX = /^#[0-9a-f]{6}$/i

function hexOfChannels(channels) {
  return '#' + channels.map((c) => Math.round(Math.min(255, Math.max(0, c))).toString(16).padStart(2, '0')).join('')
}

let canvas = null

// The colour as the "#rrggbb" that a colour input takes, as the browser computes it (alpha left
// out), or undefined for a text that is no colour. Colours of the newer spaces (oklch(), lab())
// keep their own form in computed styles; the canvas turns them into pixels.
export function hexColor(text) {
  if (typeof text !== 'string') return undefined
  if (HEX.test(text)) return text.toLowerCase()
  if (!isColor(text)) return undefined
  const probe = document.createElement('span')
  probe.style.color = text
  document.body.append(probe)
  const computed = getComputedStyle(probe).color
  probe.remove()
  const rgb = /^rgba?\(([\d.]+),? ([\d.]+),? ([\d.]+)/.exec(computed)
  if (rgb) return hexOfChannels(rgb.slice(1, 4).map(Number))
  canvas ??= document.createElement('canvas')
  canvas.width = 1
  canvas.height = 1
  const context = canvas.getContext('2d', { willReadFrequently: true })
  if (!context) return undefined
  context.clearRect(0, 0, 1, 1)
  context.fillStyle = text
  context.fillRect(0, 0, 1, 1)
  return hexOfChannels([...context.getImageData(0, 0, 1, 1).data.slice(0, 3)])
}
