// Keyboard behaviour of a modal dialog: what lies behind it takes no focus and no input, the
// focus starts on its first field and comes back to where it was when it closes, and Tab cycles
// inside its top layer.
import { useEffect, useLayoutEffect } from 'react'

// Makes every element beside the dialog's root and beside each of its ancestors inert, and
// returns a function that gives them back as they were. Elements that were inert already stay so.
export function inertOutside(root) {
  const made = []
  for (let node = root; node && node !== document.body && node.parentElement; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.hasAttribute('inert')) continue
      if (sibling.tagName === 'SCRIPT' || sibling.tagName === 'STYLE') continue
      sibling.setAttribute('inert', '')
      made.push(sibling)
    }
  }
  return () => {
    for (const element of made) element.removeAttribute('inert')
  }
}

const FOCUSABLE =
  'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"]), [contenteditable="true"]'

// The elements of a layer that Tab reaches, in document order.
export function tabbables(layer) {
  return [...layer.querySelectorAll(FOCUSABLE)].filter(
    (element) =>
      !element.disabled &&
      element.tabIndex >= 0 &&
      !element.closest('[inert]') &&
      element.getClientRects().length > 0,
  )
}

// While `isOpen`: the page outside `rootRef` is inert, the first field of `rootRef` has the
// focus on opening, and Tab and Shift+Tab wrap around inside the layer that `layerOf` gives
// (the topmost part of the dialog, called on every key press). On closing the focus goes back.
export function useModalFocus(isOpen, rootRef, { firstField, layerOf }) {
  useLayoutEffect(() => {
    if (!isOpen || !rootRef.current) return undefined
    const root = rootRef.current
    const previous = document.activeElement
    const parent = root.parentNode
    const restore = inertOutside(root)
    root.querySelector(firstField)?.focus()
    return () => {
      restore()
      // The dialog is gone by now. A caret that was inside it has moved to where it stood, after
      // the page's content, and WebKit would scroll the page there; it belongs to nothing.
      const selection = document.getSelection()
      if (selection?.isCollapsed && selection.anchorNode === parent) selection.removeAllRanges()
      if (previous && previous !== document.body && previous.isConnected) previous.focus()
    }
    // The dialog is set up once per opening; the selectors are fixed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen])

  useEffect(() => {
    if (!isOpen) return undefined
    function onKeyDown(event) {
      // Some webviews name Shift+Tab "Unidentified"; the key's code still says Tab. A Tab whose
      // default the window already suppresses moves nothing, so there is nothing to wrap.
      if ((event.key !== 'Tab' && event.code !== 'Tab') || event.defaultPrevented) return
      if (event.altKey || event.ctrlKey || event.metaKey) return
      const layer = layerOf()
      if (!layer) return
      const items = tabbables(layer)
      if (items.length === 0) {
        event.preventDefault()
        return
      }
      const active = document.activeElement
      const inside = layer.contains(active)
      const first = items[0]
      const last = items[items.length - 1]
      if (event.shiftKey && (!inside || active === first)) {
        event.preventDefault()
        last.focus()
      } else if (!event.shiftKey && (!inside || active === last)) {
        event.preventDefault()
        first.focus()
      }
    }
    window.addEventListener('keydown', onKeyDown)
    return () => window.removeEventListener('keydown', onKeyDown)
  }, [isOpen, layerOf])
}
