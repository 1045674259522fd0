import { describe, expect, it } from 'vitest'
import { formatWeight, germanNumber, plainNumber } from './numberFormat'

describe('germanNumber', () => {
  it.each([
    [1234.5, '1.234,5'],
    [1.005, '1,01'],
    [1.75, '1,75'],
    [2.85, '2,85'],
    [1, '1'],
    [0, '0'],
    [0.5, '0,5'],
    [0.125, '0,13'],
    [0.004, '0'],
    [999.995, '1.000'],
    [1234567.891, '1.234.567,89'],
    [-1.005, '-1,01'],
    [-0.001, '0'],
    [1e-7, '0'],
    [1e21, '1.000.000.000.000.000.000.000'],
  ])('%s reads %s', (value, expected) => {
    expect(germanNumber(value)).toBe(expected)
  })
})

describe('formatWeight', () => {
  it.each([
    [750, '750 g'],
    [999.4, '999 g'],
    [999.5, '1 kg'],
    [1000, '1 kg'],
    [1250, '1,25 kg'],
    [2345, '2,35 kg'],
    [12500, '12,5 kg'],
    [0, '0 g'],
  ])('%s g reads %s', (grams, expected) => {
    expect(formatWeight(grams)).toBe(expected)
  })
})

describe('plainNumber', () => {
  it.each([
    [750, '750'],
    [812.5, '812.5'],
    [1234.5, '1234.5'],
    [0.1 + 0.2, '0.30000000000000004'],
    [-12.5, '-12.5'],
    [1e21, '1000000000000000000000'],
    [2.5e-7, '0.00000025'],
  ])('%s reads %s', (value, expected) => {
    expect(plainNumber(value)).toBe(expected)
  })
})
