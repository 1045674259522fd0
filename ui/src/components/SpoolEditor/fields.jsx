// Form fields of the spool editor: the label above its input, id and name after the field.
import { useLayoutEffect, useRef } from 'react'
import { germanDate, parseDate } from '../../utils/dates'

function numberText(value) {
  return typeof value === 'number' && Number.isNaN(value) ? '' : (value ?? '')
}

export function TextField({ name, label, form, onChange, className = 'form-group', ...inputProps }) {
  return (
    <div className={className}>
      <label htmlFor={name}>{label}</label>
      <input
        id={name}
        name={name}
        type="text"
        value={form[name] ?? ''}
        onChange={onChange}
        {...inputProps}
      />
    </div>
  )
}

// The number input is left uncontrolled on purpose. React copies every entry of a controlled
// input into its value attribute, and the browser measures the step from that attribute, so any
// typed value would be "on the step". Without the attribute the step counts from 0: 3.333 is
// refused for a step of 0.01, 1000.5 for the default step of 1. The form's value is written into
// the input whenever it changes from elsewhere (opening, reset, a template).
// The input always carries its own step, so the arrow keys and the spinner step by it; whether a
// value off the step blocks the save is the form's decision (an unchanged one does not).
export function NumberField({ name, label, form, onChange, step }) {
  const input = useRef(null)
  const value = form[name]
  useLayoutEffect(() => {
    const element = input.current
    const text = String(numberText(value))
    // Leave the entry alone while it already reads as the form's value ("1.50" for 1.5, or an
    // unfinished entry for a cleared field).
    if (element.value === text) return
    if (element.value !== '' && text !== '' && Number(element.value) === Number(text)) return
    element.value = text
  }, [value])
  return (
    <div className="form-group">
      <label htmlFor={name}>{label}</label>
      <input
        ref={input}
        id={name}
        name={name}
        type="number"
        step={step}
        onChange={onChange}
      />
    </div>
  )
}

// The purchase date, shown as day.month.year and typed in that form (one-digit day and month
// too) or as year-month-day; the form keeps it as year-month-day. Not a date input: in the window
// the webview's calendar for one holds the keyboard, so typed digits never arrive and the next
// click only closes the calendar. A text that names no day of the calendar is refused with the
// field's own German hint; whether an unchanged stored one blocks the save is the form's decision.
// The input is left uncontrolled, as the number inputs are: the form holds the stored form of the
// date, the entry what was typed, and the entry is rewritten only when the form's date changes
// from elsewhere (opening, reset).
const DATE_HINT = 'Bitte ein gültiges Datum als TT.MM.JJJJ eingeben, z. B. 14.03.2025.'

// The form's value for an entry: the stored form of a date, empty for an empty entry, else the
// entry itself (which the field refuses).
function dateValue(text) {
  if (text.trim() === '') return ''
  return parseDate(text) ?? text
}

function checkDate(element) {
  const text = element.value
  element.setCustomValidity(text.trim() === '' || parseDate(text) ? '' : DATE_HINT)
}

export function DateField({ name, label, value, onValue }) {
  const input = useRef(null)
  useLayoutEffect(() => {
    const element = input.current
    const stored = value ?? ''
    // Leave the entry alone while it already stands for the form's value (14.3.2025 typed for
    // 2025-03-14, or a refused entry).
    if (dateValue(element.value) !== stored) element.value = germanDate(stored)
    checkDate(element)
  }, [value])
  return (
    <div className="form-group">
      <label htmlFor={name}>{label}</label>
      <input
        ref={input}
        id={name}
        name={name}
        type="text"
        inputMode="numeric"
        placeholder="TT.MM.JJJJ"
        title="Datum als Tag.Monat.Jahr, z. B. 14.03.2025"
        onChange={(event) => {
          checkDate(event.target)
          onValue(dateValue(event.target.value))
        }}
      />
    </div>
  )
}
