import { describe, expect, it } from 'vitest'
import { makeTemplate } from '../test/fakeBridge'
import { applyTemplate, filterTemplates, templateLabel, toCustomTemplate } from './templates'
import { newSpoolForm } from './spoolForm'

describe('templateLabel', () => {
  it.each([
    [{}, 'Prusament · Black (Schwarz) · PLA · Ø1,75 mm · 1 kg'],
    [{ color_name_de: 'Black' }, 'Prusament · Black · PLA · Ø1,75 mm · 1 kg'],
    [{ color_name_de: 'black' }, 'Prusament · Black (black) · PLA · Ø1,75 mm · 1 kg'],
    [{ color_name_en: '  ', color_name_de: ' Schwarz ' }, 'Prusament · Schwarz · PLA · Ø1,75 mm · 1 kg'],
    [{ color_name_en: '', color_name_de: null }, 'Prusament · — · PLA · Ø1,75 mm · 1 kg'],
    [{ manufacturer: '', material: '' }, 'Black (Schwarz) · Ø1,75 mm · 1 kg'],
    [{ diameter: Number.NaN, initial_weight: 750 }, 'Prusament · Black (Schwarz) · PLA · 750 g'],
    [{ diameter: null, initial_weight: 1250 }, 'Prusament · Black (Schwarz) · PLA · 1,25 kg'],
    [{ diameter: 2.85, initial_weight: null }, 'Prusament · Black (Schwarz) · PLA · Ø2,85 mm'],
  ])('%j', (overrides, expected) => {
    expect(templateLabel(makeTemplate(overrides))).toBe(expected)
  })
})

describe('filterTemplates', () => {
  const templates = [
    makeTemplate({ id: 1, manufacturer: 'Prusament', name: 'PLA Galaxy', color_name_en: 'Galaxy Black' }),
    makeTemplate({ id: 2, manufacturer: 'Bambu', name: 'Basic', material: 'PETG', color_name_en: 'Jade White', color_name_de: 'Jadeweiß' }),
    makeTemplate({ id: 3, manufacturer: 'Mine', name: 'Own', is_system: false, color_name_en: 'Grün', color_name_de: 'Grün' }),
    makeTemplate({ id: 4, manufacturer: 'Old', name: 'Gone', is_system: false, deprecated: true }),
    makeTemplate({ id: 5, manufacturer: 'Old', name: 'Gone too', deprecated: true }),
  ]
  const ids = (search) => filterTemplates(templates, search).map((template) => template.id)

  it.each([
    ['', [1, 2, 3]],
    ['   ', [1, 2, 3]],
    ['eigen', [3]],
    ['  EIGENE Vorlagen ', [3]],
    ['Meine', [3]],
    [' custom ', [3]],
    ['meine vorlagen', []],
    ['jadeweiß', [2]],
    ['JADEWEISS', []],
    ['GRÜN', [3]],
    ['black', [1]],
    ['petg', []],
    ['pla', [1]],
    ['gone', []],
  ])('%j keeps %j', (search, expected) => {
    expect(ids(search)).toEqual(expected)
  })
})

describe('applyTemplate', () => {
  const form = { ...newSpoolForm(new Date('2025-03-14T10:00:00Z')), label: 'Mine', location: 'Regal 2', price: 19.99, color: '#123456', is_refill: true, id: 7 }

  it('takes the filament and keeps the spool data', () => {
    const template = makeTemplate({
      manufacturer: 'Bambu',
      material: 'PETG',
      diameter: 2.85,
      empty_weight: 250,
      initial_weight: 750,
      color: '#ffffff',
      color_code: 'B-1',
      colors: ['#ff0000', '#00ff00'],
      price: 24.5,
    })
    expect(applyTemplate(form, template)).toEqual({
      ...form,
      manufacturer: 'Bambu',
      material: 'PETG',
      diameter: 2.85,
      empty_weight: 250,
      initial_weight: 750,
      color_name_en: 'Black',
      color_name_de: 'Schwarz',
      color_code: 'B-1',
      colors: ['#ff0000', '#00ff00'],
      color: '#ffffff',
      price: 24.5,
    })
  })

  it('keeps colour and price when the template has none, but replaces names and code', () => {
    const template = makeTemplate({ color: '', price: 0, color_name_de: null, color_code: null, colors: undefined })
    const result = applyTemplate({ ...form, color_code: 'X', colors: ['#1', '#2'] }, template)
    expect(result.color).toBe('#123456')
    expect(result.price).toBe(19.99)
    expect(result.color_name_de).toBe('')
    expect(result.color_code).toBe('')
    expect(result.colors).toEqual([])
    expect(applyTemplate(form, makeTemplate({ price: null })).price).toBe(19.99)
  })
})

describe('toCustomTemplate', () => {
  it('names the template after the material and carries no colour list or code', () => {
    const form = { ...newSpoolForm(), manufacturer: 'M', material: 'ASA', color_code: 'C', colors: ['#1', '#2'], price: Number.NaN }
    const template = JSON.parse(JSON.stringify(toCustomTemplate(form)))
    expect(template).toEqual({
      manufacturer: 'M',
      name: 'ASA',
      color_name_en: '',
      color_name_de: '',
      color: '#000000',
      material: 'ASA',
      diameter: 1.75,
      empty_weight: 200,
      initial_weight: 1000,
      price: null,
      is_system: false,
    })
  })
})
