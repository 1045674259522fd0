// Form fields of the spool editor: the label above its input, id and name after the field.
import { useLayoutEffect, useRef } from 'react'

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

// A date typed as year-month-day, the form the spool keeps. Not a date input: in the window the
// webview's calendar for one holds the keyboard, so typed digits never arrive and the next click
// only closes the calendar.
const DATE_PATTERN = '[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])'

export function DateField({ name, label, form, onChange }) {
  return (
    <div className="form-group">
      <label htmlFor={name}>{label}</label>
      <input
        id={name}
        name={name}
        type="text"
        inputMode="numeric"
        pattern={DATE_PATTERN}
        placeholder="JJJJ-MM-TT"
        title="Datum als Jahr-Monat-Tag, z. B. 2025-03-14"
        value={form[name] ?? ''}
        onChange={onChange}
      />
    </div>
  )
}
