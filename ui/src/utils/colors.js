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

// A list of more than one colour is drawn as a gradient. A list holding anything but colours
// is drawn as the single colour, as a list of one is.
export function isMultiColor(colors) {
  return Array.isArray(colors) && colors.length > 1 && colors.every(isColor)
}

// The single colour as a style value, or nothing when the text is not a colour.
export function safeColor(color) {
  return isColor(color) ? color : undefined
}
