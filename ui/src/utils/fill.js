// Fill level of a spool in whole percent, halves rounded up; more left than the total gives
// more than 100. Multiplying first keeps exact halves exact: 145 / 1000 * 100 would give
// 14.499999999999998 and round down.
export function fillPercent(remaining, total) {
  if (!total) return 0
  return Math.round((remaining * 100) / total)
}

export function fillColor(percent) {
  if (percent < 10) return '#ef4444'
  if (percent < 33) return '#f97316'
  if (percent < 66) return '#eab308'
  return '#3b82f6'
}
