// Tab past the page's last control would leave the page: in the window there is nothing beside it
// to take the focus, which would rest on no control at all until the next Tab. The focus goes
// round to the first control instead (and Shift+Tab from the first to the last).
import { tabbables } from '../components/SpoolEditor/modalFocus'

export function wrapTabAtEnds(event) {
  if ((event.key !== 'Tab' && event.code !== 'Tab') || event.defaultPrevented) return
  if (event.altKey || event.ctrlKey || event.metaKey) return
  const items = tabbables(document.body)
  if (items.length === 0) return
  const active = document.activeElement
  const edge = event.shiftKey ? items[0] : items[items.length - 1]
  if (active !== edge) return
  event.preventDefault()
  ;(event.shiftKey ? items[items.length - 1] : items[0]).focus()
}
