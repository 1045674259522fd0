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

export function isMultiColor(colors) {
  return Array.isArray(colors) && colors.length > 1
}
