import { describe, expect, it } from 'vitest'
import { makeSpool } from '../test/fakeBridge'
import { sortSpools, toggleSort } from './sort'

const labels = (list) => list.map((spool) => spool.name_en)

describe('sortSpools', () => {
  it('compares texts by code units: capitals first, umlauts after z', () => {
    const list = ['apple', 'Zebra', 'Äpfel', 'zoo', 'Apple'].map((name_en) => makeSpool({ name_en }))
    expect(labels(sortSpools(list, { key: 'name_en', direction: 'asc' }))).toEqual([
      'Apple',
      'Zebra',
      'apple',
      'zoo',
      'Äpfel',
    ])
    expect(labels(sortSpools(list, { key: 'name_en', direction: 'desc' }))).toEqual([
      'Äpfel',
      'zoo',
      'apple',
      'Zebra',
      'Apple',
    ])
  })

  it('keeps the delivered order of equal values in both directions', () => {
    const list = [
      makeSpool({ id: 1, type: 'PLA' }),
      makeSpool({ id: 2, type: 'PETG' }),
      makeSpool({ id: 3, type: 'PLA' }),
      makeSpool({ id: 4, type: 'PETG' }),
    ]
    const ids = (sort) => sortSpools(list, sort).map((spool) => spool.id)
    expect(ids({ key: 'type', direction: 'asc' })).toEqual([2, 4, 1, 3])
    expect(ids({ key: 'type', direction: 'desc' })).toEqual([1, 3, 2, 4])
  })

  it('sorts numbers by value and stock by spools plus refills', () => {
    const list = [
      makeSpool({ id: 1, weight_remaining: 100, in_stock_spools: 1, in_stock_refills: 2 }),
      makeSpool({ id: 2, weight_remaining: 20, in_stock_spools: 2, in_stock_refills: 0 }),
      makeSpool({ id: 3, weight_remaining: 3, in_stock_spools: 0, in_stock_refills: undefined }),
    ]
    const ids = (sort) => sortSpools(list, sort).map((spool) => spool.id)
    expect(ids({ key: 'weight_remaining', direction: 'asc' })).toEqual([3, 2, 1])
    expect(ids({ key: 'stock_total', direction: 'asc' })).toEqual([3, 2, 1])
  })

  it('treats a missing value as empty text and never sorts in place', () => {
    const list = [makeSpool({ id: 1, location: 'B' }), makeSpool({ id: 2, location: null })]
    const copy = [...list]
    expect(sortSpools(list, { key: 'location', direction: 'asc' }).map((s) => s.id)).toEqual([2, 1])
    expect(list).toEqual(copy)
  })
})

describe('toggleSort', () => {
  it('reverses on the same key and starts ascending on another', () => {
    let sort = { key: 'manufacturer', direction: 'asc' }
    sort = toggleSort(sort, 'name_en')
    expect(sort).toEqual({ key: 'name_en', direction: 'asc' })
    sort = toggleSort(sort, 'name_en')
    expect(sort).toEqual({ key: 'name_en', direction: 'desc' })
    sort = toggleSort(sort, 'name_en')
    expect(sort).toEqual({ key: 'name_en', direction: 'asc' })
    expect(toggleSort({ key: 'type', direction: 'desc' }, 'location')).toEqual({
      key: 'location',
      direction: 'asc',
    })
  })
})
