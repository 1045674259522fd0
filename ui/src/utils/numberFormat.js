// Number texts shown on the page. The German form is built by hand from the shortest decimal
// form of the value, so that 1.005 rounds to 1,01 whatever the engine's Intl data says.

// The shortest decimal digits of a non-negative finite number, without exponent:
// [integer digits, fraction digits].
function plainDigits(value) {
  const text = String(value)
  const match = /^(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(text)
  if (!match) return ['0', '']
  const [, intPart, fracPart = '', expPart] = match
  const exponent = expPart ? Number(expPart) : 0
  let digits = intPart + fracPart
  let point = intPart.length + exponent
  if (point <= 0) {
    digits = '0'.repeat(1 - point) + digits
    point = 1
  } else if (point > digits.length) {
    digits += '0'.repeat(point - digits.length)
  }
  return [digits.slice(0, point).replace(/^0+(?=\d)/, ''), digits.slice(point)]
}

// Adds one to a string of decimal digits.
function incrementDigits(digits) {
  const chars = digits.split('')
  let i = chars.length - 1
  while (i >= 0) {
    if (chars[i] === '9') {
      chars[i] = '0'
      i -= 1
    } else {
      chars[i] = String(Number(chars[i]) + 1)
      return chars.join('')
    }
  }
  return '1' + chars.join('')
}

function groupThousands(intDigits) {
  return intDigits.replace(/\B(?=(\d{3})+(?!\d))/g, '.')
}

// de-DE with at most two decimals, trailing zeros dropped, halves rounded away from zero.
export function germanNumber(value) {
  if (!Number.isFinite(value)) return String(value)
  const [intDigits, fracDigits] = plainDigits(Math.abs(value))
  let kept = intDigits + (fracDigits + '00').slice(0, 2)
  if ((fracDigits[2] ?? '0') >= '5') kept = incrementDigits(kept)
  const intPart = kept.slice(0, -2) || '0'
  const fracPart = kept.slice(-2).replace(/0+$/, '')
  const isZero = /^0*$/.test(kept)
  const sign = value < 0 && !isZero ? '-' : ''
  return sign + groupThousands(intPart.replace(/^0+(?=\d)/, '')) + (fracPart ? ',' + fracPart : '')
}

// A weight in grams: "750 g" below a kilogram, else kilograms in German form ("1,25 kg").
export function formatWeight(grams) {
  const rounded = Math.round(grams)
  if (rounded >= 1000) return `${germanNumber(rounded / 1000)} kg`
  return `${rounded} g`
}

// The shortest decimal form that reads back as the same value, point and no grouping; very
// large and very small values are written out rather than in exponent form.
export function plainNumber(value) {
  const text = String(value)
  if (!Number.isFinite(value) || !/e/i.test(text)) return text
  const [intDigits, fracDigits] = plainDigits(Math.abs(value))
  return (value < 0 ? '-' : '') + intDigits + (fracDigits ? '.' + fracDigits : '')
}
