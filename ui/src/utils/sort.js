// Sorting of the material table.

export function sortValue(spool, key) {
  if (key === 'stock_total') {
    return (spool.in_stock_spools ?? 0) + (spool.in_stock_refills ?? 0)
  }
  const value = spool[key]
  return value == null ? '' : value
}

// Texts compare by UTF-16 code units (no locale), numbers by value.
export function compareValues(a, b) {
  if (a < b) return -1
  if (a > b) return 1
  return 0
}

// A stable sort of a copy; equal values keep their delivered order in both directions.
export function sortSpools(spools, sort) {
  const sign = sort.direction === 'desc' ? -1 : 1
  return [...spools].sort(
    (x, y) => sign * compareValues(sortValue(x, sort.key), sortValue(y, sort.key)),
  )
}

export function toggleSort(sort, key) {
  const direction = sort.key === key && sort.direction === 'asc' ? 'desc' : 'asc'
  return { key, direction }
}
