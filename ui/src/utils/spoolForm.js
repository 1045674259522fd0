// The spool editor's form and its mapping to and from the Spool record of the core.

// Today's date in UTC as the date input takes it (2025-03-14).
export function todayUtc(now = new Date()) {
  const year = String(now.getUTCFullYear()).padStart(4, '0')
  const month = String(now.getUTCMonth() + 1).padStart(2, '0')
  const day = String(now.getUTCDate()).padStart(2, '0')
  return `${year}-${month}-${day}`
}

// The form of a new spool, without its purchase date (every use takes today's).
export const defaultSpoolForm = Object.freeze({
  manufacturer: '',
  material: 'PLA',
  label: '',
  color_name_en: '',
  color_name_de: '',
  color_code: '',
  color: '#000000',
  colors: Object.freeze([]),
  diameter: 1.75,
  empty_weight: 200,
  initial_weight: 1000,
  location: '',
  price: 0,
  is_refill: false,
})

export function newSpoolForm(now = new Date()) {
  return { ...defaultSpoolForm, colors: [], purchase_date: todayUtc(now) }
}

export function spoolToForm(spool, now = new Date()) {
  const form = {}
  if (spool.id != null) form.id = spool.id
  return Object.assign(form, {
    manufacturer: spool.manufacturer ?? '',
    material: spool.type ?? '',
    label: spool.name_en || '',
    color_name_en: spool.color_name_en || '',
    color_name_de: spool.color_name_de || '',
    color_code: spool.color_code ?? '',
    color: spool.color ?? '',
    colors: Array.isArray(spool.colors) ? [...spool.colors] : [],
    diameter: spool.diameter,
    empty_weight: spool.weight_empty,
    initial_weight: spool.weight_total,
    location: spool.location ?? '',
    price: spool.price || 0,
    purchase_date: spool.purchase_date || todayUtc(now),
    is_refill: spool.in_stock_refills > 0,
  })
}

// The stock counts to send. The form only knows "spool" or "refill", so an edited spool keeps
// its stored counts while that choice is unchanged: saving an edit must not reset a stock of
// 3 spools and 2 refills to a single refill.
function stockCounts(form, editedSpool) {
  if (editedSpool && form.is_refill === editedSpool.in_stock_refills > 0) {
    return [editedSpool.in_stock_spools, editedSpool.in_stock_refills]
  }
  return form.is_refill ? [0, 1] : [1, 0]
}

// The Spool for save_spool. Keys that are left out are absent, not null; a field the user
// cleared is NaN and travels as null. The form has no German name: an edited spool keeps the
// one it has, a new spool is sent without.
export function formToSpool(form, editedSpool) {
  const spool = {}
  if (form.id != null) spool.id = form.id
  spool.manufacturer = form.manufacturer
  spool.name_en = form.label
  if (editedSpool && typeof editedSpool.name_de === 'string') spool.name_de = editedSpool.name_de
  spool.type = form.material
  spool.color = form.color
  spool.color_name_en = form.color_name_en
  spool.color_name_de = form.color_name_de
  if (form.color_code) spool.color_code = form.color_code
  spool.colors = Array.isArray(form.colors) ? [...form.colors] : []
  spool.diameter = Number(form.diameter)
  spool.weight_total = Number(form.initial_weight)
  spool.weight_empty = Number(form.empty_weight)
  spool.weight_remaining = editedSpool ? editedSpool.weight_remaining : Number(form.initial_weight)
  spool.location = form.location
  ;[spool.in_stock_spools, spool.in_stock_refills] = stockCounts(form, editedSpool)
  const price = Number(form.price)
  if (price !== 0 && !Number.isNaN(price)) spool.price = price
  if (form.purchase_date) spool.purchase_date = form.purchase_date
  return spool
}
