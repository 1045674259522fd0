import { describe, expect, it } from 'vitest'
import { makeSpool } from '../test/fakeBridge'
import { defaultSpoolForm, formToSpool, newSpoolForm, spoolToForm, todayUtc } from './spoolForm'

describe('todayUtc', () => {
  it.each([
    ['2025-03-14T10:00:00Z', '2025-03-14'],
    ['2025-03-14T23:30:00-02:00', '2025-03-15'],
    ['2025-03-15T00:30:00+02:00', '2025-03-14'],
    ['0999-01-02T00:00:00Z', '0999-01-02'],
  ])('%s is %s', (moment, expected) => {
    expect(todayUtc(new Date(moment))).toBe(expected)
  })
})

describe('newSpoolForm', () => {
  it('is the default form with today', () => {
    const form = newSpoolForm(new Date('2025-03-14T10:00:00Z'))
    expect(form).toEqual({ ...defaultSpoolForm, colors: [], purchase_date: '2025-03-14' })
    expect(form).not.toHaveProperty('id')
    expect(defaultSpoolForm).toMatchObject({ material: 'PLA', color: '#000000', diameter: 1.75, initial_weight: 1000, empty_weight: 200, price: 0, is_refill: false })
  })
})

describe('spoolToForm', () => {
  const now = new Date('2025-03-14T10:00:00Z')

  it('fills the form from a stored spool', () => {
    const spool = makeSpool({ id: 5, name_en: 'Mein PLA', color_code: '10101', colors: ['#a', '#b'], price: 21.5, purchase_date: '2024-12-24', in_stock_spools: 3, in_stock_refills: 2 })
    expect(spoolToForm(spool, now)).toEqual({
      id: 5,
      manufacturer: 'Prusament',
      material: 'PLA',
      label: 'Mein PLA',
      color_name_en: 'Black',
      color_name_de: 'Schwarz',
      color_code: '10101',
      color: '#000000',
      colors: ['#a', '#b'],
      diameter: 1.75,
      empty_weight: 200,
      initial_weight: 1000,
      location: 'Regal 1',
      price: 21.5,
      purchase_date: '2024-12-24',
      is_refill: true,
    })
  })

  it('fills gaps with empty text, 0 and today', () => {
    const form = spoolToForm(makeSpool({ id: null, name_en: '', color_code: null, colors: undefined, price: null, purchase_date: '', in_stock_refills: 0 }), now)
    expect(form).not.toHaveProperty('id')
    expect(form).toMatchObject({ label: '', color_code: '', colors: [], price: 0, purchase_date: '2025-03-14', is_refill: false })
  })
})

describe('formToSpool', () => {
  it('maps a new spool, leaving out the empty optional keys', () => {
    const spool = formToSpool({ ...newSpoolForm(new Date('2025-03-14T10:00:00Z')), manufacturer: 'M' }, null)
    expect(Object.keys(spool)).toEqual([
      'manufacturer', 'name_en', 'type', 'color', 'color_name_en', 'color_name_de', 'colors', 'diameter',
      'weight_total', 'weight_empty', 'weight_remaining', 'location', 'in_stock_spools', 'in_stock_refills',
      'purchase_date',
    ])
    expect(spool).toMatchObject({ name_en: '', type: 'PLA', weight_total: 1000, weight_remaining: 1000, in_stock_spools: 1, in_stock_refills: 0, purchase_date: '2025-03-14' })
  })

  it('maps an edited spool: its own remaining weight, German name and stock counts', () => {
    const stored = makeSpool({ id: 9, name_de: 'Deutsch', weight_remaining: 321, in_stock_spools: 3, in_stock_refills: 2, price: 20 })
    const form = { ...spoolToForm(stored), initial_weight: 750, color_code: 'C-1', price: 0 }
    const spool = formToSpool(form, stored)
    expect(spool).toMatchObject({ id: 9, name_de: 'Deutsch', weight_total: 750, weight_remaining: 321, color_code: 'C-1', in_stock_spools: 3, in_stock_refills: 2 })
    expect(spool).not.toHaveProperty('price')
    expect(formToSpool(spoolToForm(makeSpool({ name_de: null })), makeSpool({ name_de: null }))).not.toHaveProperty('name_de')
  })

  it.each([
    ['3 spools + 2 refills, type kept', { in_stock_spools: 3, in_stock_refills: 2 }, true, [3, 2]],
    ['3 spools, type kept', { in_stock_spools: 3, in_stock_refills: 0 }, false, [3, 0]],
    ['3 spools + 2 refills, switched to spool', { in_stock_spools: 3, in_stock_refills: 2 }, false, [1, 0]],
    ['3 spools, switched to refill', { in_stock_spools: 3, in_stock_refills: 0 }, true, [0, 1]],
  ])('stock of an edited spool: %s', (_, counts, isRefill, [spools, refills]) => {
    const stored = makeSpool(counts)
    const spool = formToSpool({ ...spoolToForm(stored), is_refill: isRefill }, stored)
    expect([spool.in_stock_spools, spool.in_stock_refills]).toEqual([spools, refills])
  })

  it('sends a cleared number as null and a price only when it is a non-zero number', () => {
    const base = { ...newSpoolForm(), diameter: Number.NaN, price: Number.NaN, purchase_date: '' }
    const sent = JSON.parse(JSON.stringify(formToSpool(base, null)))
    expect(sent.diameter).toBeNull()
    expect(sent).not.toHaveProperty('price')
    expect(sent).not.toHaveProperty('purchase_date')
    expect(formToSpool({ ...base, price: 12.5 }, null).price).toBe(12.5)
    expect(formToSpool({ ...newSpoolForm(), is_refill: true }, null)).toMatchObject({ in_stock_spools: 0, in_stock_refills: 1 })
  })
})
