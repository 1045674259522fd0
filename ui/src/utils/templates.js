import { formatWeight, germanNumber } from './numberFormat'

const trimmed = (value) => (value == null ? '' : String(value).trim())
const lower = (value) => (value == null ? '' : String(value).toLowerCase())
const textOrEmpty = (value) => (value == null ? '' : value)

const USER_TEMPLATE_WORDS = ['meine', 'custom']

// Deprecated templates never show; "eigen…", "meine" and "custom" ask for the user's own
// templates; anything else is a substring search in maker, product and colour names.
export function filterTemplates(templates, search) {
  const q = lower(search).trim()
  const live = templates.filter((template) => template.deprecated !== true)
  if (q.startsWith('eigen') || USER_TEMPLATE_WORDS.includes(q)) {
    return live.filter((template) => !template.is_system)
  }
  if (q === '') return live
  return live.filter((template) =>
    [template.manufacturer, template.name, template.color_name_en, template.color_name_de].some(
      (field) => lower(field).includes(q),
    ),
  )
}

export function templateColorText(template) {
  const en = trimmed(template.color_name_en)
  const de = trimmed(template.color_name_de)
  if (en) return de && de !== en ? `${en} (${de})` : en
  return de || '—'
}

export function templateLabel(template) {
  const parts = [template.manufacturer, templateColorText(template), template.material]
  if (Number.isFinite(template.diameter)) parts.push(`Ø${germanNumber(template.diameter)} mm`)
  if (Number.isFinite(template.initial_weight)) parts.push(formatWeight(template.initial_weight))
  return parts.filter((part) => part != null && part !== '').join(' · ')
}

// The editor's form after picking a template: the filament's data comes from the template,
// the spool's own data (label, place, date, kind, id) stays.
export function applyTemplate(form, template) {
  return {
    ...form,
    manufacturer: template.manufacturer,
    material: template.material,
    diameter: template.diameter,
    empty_weight: template.empty_weight,
    initial_weight: template.initial_weight,
    color_name_en: textOrEmpty(template.color_name_en),
    color_name_de: textOrEmpty(template.color_name_de),
    color_code: textOrEmpty(template.color_code),
    colors: Array.isArray(template.colors) ? [...template.colors] : [],
    color: template.color ? template.color : form.color,
    price: template.price != null && template.price !== 0 ? template.price : form.price,
  }
}

// The argument of save_custom_template, from the editor's form.
export function toCustomTemplate(form) {
  return {
    manufacturer: form.manufacturer,
    name: form.material,
    color_name_en: form.color_name_en,
    color_name_de: form.color_name_de,
    color: form.color,
    material: form.material,
    diameter: form.diameter,
    empty_weight: form.empty_weight,
    initial_weight: form.initial_weight,
    price: form.price,
    is_system: false,
  }
}

// The user template that saving `custom` would replace: the core keeps one user template per
// manufacturer, name, material, diameter and pair of colour names.
export function replacedTemplate(templates, custom) {
  return templates.find(
    (template) =>
      !template.is_system &&
      template.manufacturer === custom.manufacturer &&
      template.name === custom.name &&
      template.material === custom.material &&
      template.diameter === custom.diameter &&
      template.color_name_en === custom.color_name_en &&
      template.color_name_de === custom.color_name_de,
  )
}
