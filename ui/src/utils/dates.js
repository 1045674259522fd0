// The purchase date as the user types and reads it (day.month.year, 14.03.2025 or 1.3.2025; or
// year-month-day, 2025-03-14) and as the spool keeps it (year-month-day, "2025-03-14").

const GERMAN = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/
const STORED = /^(\d{4})-(\d{2})-(\d{2})$/

function daysInMonth(year, month) {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28
  return [4, 6, 9, 11].includes(month) ? 30 : 31
}

function stored(year, month, day) {
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null
  const two = (n) => String(n).padStart(2, '0')
  return `${String(year).padStart(4, '0')}-${two(month)}-${two(day)}`
}

// The typed text as "YYYY-MM-DD" when it names a day of the calendar (years 0001 to 9999), else
// null: 31.02.2024, 2025-04-31 and 0000-01-01 are no dates. Blanks around the text do not count.
export function parseDate(text) {
  if (typeof text !== 'string') return null
  const trimmed = text.trim()
  let match = GERMAN.exec(trimmed)
  if (match) return stored(Number(match[3]), Number(match[2]), Number(match[1]))
  match = STORED.exec(trimmed)
  if (match) return stored(Number(match[1]), Number(match[2]), Number(match[3]))
  return null
}

// A stored date as the field shows it, "DD.MM.YYYY"; any other stored text is shown as it is.
export function germanDate(value) {
  if (typeof value !== 'string') return ''
  const match = STORED.exec(value)
  if (!match || parseDate(value) !== value) return value
  return `${match[3]}.${match[2]}.${match[1]}`
}
