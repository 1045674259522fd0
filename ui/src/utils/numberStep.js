// Whether the browser's own check of a number input with that step (none: the input's default)
// refuses the number. The step counts from 0, as in the editor's uncontrolled inputs.
export function refusedByStep(value, step) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return false
  const input = document.createElement('input')
  input.type = 'number'
  if (step != null) input.step = String(step)
  input.value = String(value)
  return input.validity.stepMismatch
}
