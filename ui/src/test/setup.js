import '@testing-library/jest-dom/vitest'
import { cleanup } from '@testing-library/react'
import { afterEach } from 'vitest'

afterEach(() => {
  cleanup()
  delete window.__VELMORA__
})

// jsdom has no CSS.supports; its own style parser stands in for the browser's check of a value.
if (typeof globalThis.CSS?.supports !== 'function') {
  globalThis.CSS = {
    ...globalThis.CSS,
    supports(property, value) {
      const style = document.createElement('span').style
      style.setProperty(property, value)
      return style.getPropertyValue(property) !== ''
    },
  }
}

// jsdom lays nothing out and has no scrollIntoView; there is nothing to bring into view.
if (typeof Element.prototype.scrollIntoView !== 'function') {
  Element.prototype.scrollIntoView = function scrollIntoView() {}
}
