// Grouping of the material table: one group per filament (maker, material, colour).

const text = (value) => (value == null ? '' : String(value))

// The fields as a JSON array: unlike a separator, it cannot be mistaken for a text that holds one.
export function groupKey(spool) {
  return JSON.stringify(
    [
      spool.manufacturer,
      spool.type,
      spool.color_name_en,
      spool.color_name_de,
      spool.color_code || '',
      spool.color,
    ].map(text),
  )
}

// Groups in the order of their first spools in the (already sorted) list.
export function buildGroups(sortedSpools) {
  const groups = new Map()
  for (const spool of sortedSpools) {
    const key = groupKey(spool)
    let group = groups.get(key)
    if (!group) {
      group = {
        key,
        manufacturer: spool.manufacturer,
        material: spool.type,
        color_name_en: spool.color_name_en,
        color_name_de: spool.color_name_de,
        color_code: spool.color_code || '',
        color: spool.color,
        colors: spool.colors,
        spools: [],
        totalWeightRemaining: 0,
        totalWeightTotal: 0,
      }
      groups.set(key, group)
    }
    group.spools.push(spool)
    group.totalWeightRemaining += spool.weight_remaining
    group.totalWeightTotal += spool.weight_total
  }
  return [...groups.values()]
}

// One place for the whole group, "gemischt" for several, "-" for none. Places are compared
// as stored; only blank ones are skipped.
export function groupLocation(spools) {
  const places = new Set(
    spools
      .map((spool) => spool.location)
      .filter((place) => typeof place === 'string' && place.trim() !== ''),
  )
  if (places.size === 1) return [...places][0]
  if (places.size > 1) return 'gemischt'
  return '-'
}

export function groupStock(spools) {
  return spools.reduce(
    (sum, spool) => ({
      spools: sum.spools + (spool.in_stock_spools ?? 0),
      refills: sum.refills + (spool.in_stock_refills ?? 0),
    }),
    { spools: 0, refills: 0 },
  )
}
