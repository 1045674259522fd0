// Keeps the browser's autocomplete, autocorrection and spell checking off in the whole page,
// for the elements present at start and for every element added later.

function applyTo(element) {
  if (!(element instanceof Element)) return
  const tag = element.tagName
  if (tag === 'FORM') {
    element.setAttribute('autocomplete', 'off')
  } else if (tag === 'INPUT' || tag === 'TEXTAREA') {
    element.setAttribute('aria-autocomplete', 'none')
    element.setAttribute('autocorrect', 'off')
    element.setAttribute('autocapitalize', 'off')
    element.setAttribute('spellcheck', 'false')
    element.setAttribute('autocomplete', 'new-password')
  }
}

const FIELDS = 'form, input, textarea'

function applyToTree(root) {
  applyTo(root)
  if (typeof root.querySelectorAll === 'function') root.querySelectorAll(FIELDS).forEach(applyTo)
}

export function suppressAutocomplete() {
  const applyToDocument = () => document.querySelectorAll(FIELDS).forEach(applyTo)
  if (document.readyState === 'complete') applyToDocument()
  else document.addEventListener('DOMContentLoaded', applyToDocument, { once: true })

  new MutationObserver((mutations) => {
    for (const mutation of mutations) mutation.addedNodes.forEach(applyToTree)
  }).observe(document.documentElement, { childList: true, subtree: true })

  document.addEventListener('focus', (event) => applyTo(event.target), true)
}
