import { describe, expect, it } from 'vitest'
import { makeSpool } from '../test/fakeBridge'
import { buildGroups, groupKey, groupLocation, groupStock } from './groups'

describe('groupKey', () => {
  it('takes the filament fields as texts, an absent code as empty text', () => {
    expect(groupKey(makeSpool({ color_code: null }))).toBe(groupKey(makeSpool({ color_code: '' })))
    expect(groupKey(makeSpool({ color_name_de: null }))).toBe(groupKey(makeSpool({ color_name_de: '' })))
    expect(groupKey(makeSpool({ color_code: '10101' }))).not.toBe(groupKey(makeSpool()))
  })

  it('tells colour names apart by case', () => {
    expect(groupKey(makeSpool({ color_name_en: 'black' }))).not.toBe(groupKey(makeSpool()))
  })

  it.each([
    [{ manufacturer: 'A|PLA', type: 'B' }, { manufacturer: 'A', type: 'PLA|B' }],
    [{ color_name_en: 'Red|', color_name_de: 'Rot' }, { color_name_en: 'Red', color_name_de: '|Rot' }],
  ])('keeps %j and %j apart although their texts joined are the same', (a, b) => {
    expect(groupKey(makeSpool(a))).not.toBe(groupKey(makeSpool(b)))
    expect(buildGroups([makeSpool({ id: 1, ...a }), makeSpool({ id: 2, ...b })])).toHaveLength(2)
  })
})

describe('buildGroups', () => {
  it('orders groups by their first spool and sums the weights', () => {
    const list = [
      makeSpool({ id: 1, color_name_en: 'Red', weight_remaining: 10, weight_total: 1000 }),
      makeSpool({ id: 2, color_name_en: 'Blue', weight_remaining: 500, weight_total: 1000 }),
      makeSpool({ id: 3, color_name_en: 'Red', weight_remaining: 990, weight_total: 750 }),
    ]
    const groups = buildGroups(list)
    expect(groups.map((group) => group.color_name_en)).toEqual(['Red', 'Blue'])
    expect(groups[0].spools.map((spool) => spool.id)).toEqual([1, 3])
    expect(groups[0].totalWeightRemaining).toBe(1000)
    expect(groups[0].totalWeightTotal).toBe(1750)
    expect(groups[0].color_code).toBe('')
    expect(groups[0].material).toBe('PLA')
  })
})

describe('groupLocation', () => {
  it.each([
    [['Regal 1', 'Regal 1'], 'Regal 1'],
    [['Regal 1', ''], 'Regal 1'],
    [['Regal 1', 'Regal 2'], 'gemischt'],
    [['Regal 1', 'Regal 1 '], 'gemischt'],
    [['', '   '], '-'],
  ])('%j gives %s', (places, expected) => {
    expect(groupLocation(places.map((location) => makeSpool({ location })))).toBe(expected)
  })
})

describe('groupStock', () => {
  it('sums spools and refills', () => {
    const spools = [
      makeSpool({ in_stock_spools: 2, in_stock_refills: 0 }),
      makeSpool({ in_stock_spools: 0, in_stock_refills: 3 }),
    ]
    expect(groupStock(spools)).toEqual({ spools: 2, refills: 3 })
  })
})
