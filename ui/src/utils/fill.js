// Fill level of a spool in whole percent; more left than the total gives more than 100.
export function fillPercent(remaining, total) {
  if (!total) return 0
  return Math.round((remaining / total) * 100)
}

export function fillColor(percent) {
  if (percent < 10) return '#ef4444'
  if (percent < 33) return '#f97316'
  if (percent < 66) return '#eab308'
  return '#3b82f6'
}
