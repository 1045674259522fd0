import { describe, expect, it } from 'vitest'
import { fillColor, fillPercent } from './fill'

describe('fillPercent', () => {
  it.each([
    [750, 1000, 75],
    [99.5, 1000, 10],
    [95, 1000, 10],
    [94.9, 1000, 9],
    [330, 1000, 33],
    [145, 1000, 15],
    [575, 1000, 58],
    [72.5, 500, 15],
    [5, 0, 0],
    [0, 0, 0],
    [1500, 1000, 150],
    [0, 1000, 0],
  ])('%s of %s g is %s %%', (remaining, total, expected) => {
    expect(fillPercent(remaining, total)).toBe(expected)
  })
})

describe('fillColor', () => {
  it.each([
    [0, '#ef4444'],
    [9, '#ef4444'],
    [9.99, '#ef4444'],
    [10, '#f97316'],
    [32, '#f97316'],
    [33, '#eab308'],
    [65, '#eab308'],
    [66, '#3b82f6'],
    [150, '#3b82f6'],
  ])('%s %% is %s', (percent, expected) => {
    expect(fillColor(percent)).toBe(expected)
  })
})
