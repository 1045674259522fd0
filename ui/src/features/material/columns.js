// The material table's switchable columns, in table order, with the view menu's labels.
export const columnLabels = [
  { key: 'label', label: 'Spulen-Label' },
  { key: 'manufacturer', label: 'Hersteller' },
  { key: 'type', label: 'Material' },
  { key: 'color_name', label: 'Farbe' },
  { key: 'weight_remaining', label: 'Füllstand' },
  { key: 'stock_total', label: 'Lagerbestand' },
  { key: 'location', label: 'Lagerort' },
  { key: 'actions', label: 'Aktionen' },
]

export const columnKeys = columnLabels.map((column) => column.key)

// Header text, sort key and fixed width of each switchable column.
export const tableColumns = [
  { key: 'label', header: 'Spulen-Label ', sortKey: 'name_en' },
  { key: 'manufacturer', header: 'Hersteller ', sortKey: 'manufacturer' },
  { key: 'type', header: 'Material ', sortKey: 'type' },
  { key: 'color_name', header: 'Farbe ', sortKey: 'color_name_en' },
  { key: 'weight_remaining', header: 'Aktuell offen ', sortKey: 'weight_remaining' },
  { key: 'stock_total', header: 'Lager ', sortKey: 'stock_total', width: '110px' },
  { key: 'location', header: 'Ort ', sortKey: 'location' },
  { key: 'actions', header: '', width: '90px' },
]

// The widest fixed content of a column without its own width is the 110px fill bar; with the
// cell's padding (8px each side) this is the least such a column may get. Below the sum the table
// keeps its width and its container scrolls sideways.
const SHARED_COLUMN_MIN_WIDTH = 126
const ARROW_COLUMN_WIDTH = 40

export function tableMinWidth(visibleColumns) {
  return visibleColumns.reduce(
    (sum, column) => sum + (column.width ? parseInt(column.width, 10) : SHARED_COLUMN_MIN_WIDTH),
    ARROW_COLUMN_WIDTH,
  )
}

// The empty-state cell always spans the full table of nine columns.
export const FULL_TABLE_SPAN = 9

export function initialColumnFlags() {
  return Object.fromEntries(columnKeys.map((key) => [key, true]))
}

// A column is shown unless its flag is exactly false.
export function isColumnVisible(flags, key) {
  return flags[key] !== false
}

// The stored flags laid over the current ones; only the table's own keys count.
export function mergeColumnFlags(flags, visibleColumns) {
  const next = { ...flags }
  if (visibleColumns && typeof visibleColumns === 'object') {
    for (const key of columnKeys) {
      if (Object.hasOwn(visibleColumns, key)) next[key] = visibleColumns[key]
    }
  }
  return next
}
