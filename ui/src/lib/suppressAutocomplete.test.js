import { describe, expect, it } from 'vitest'
import { suppressAutocomplete } from './suppressAutocomplete'

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

function expectSuppressed(input) {
  expect(input.getAttribute('autocomplete')).toBe('new-password')
  expect(input.getAttribute('spellcheck')).toBe('false')
  expect(input.getAttribute('aria-autocomplete')).toBe('none')
  expect(input.getAttribute('autocorrect')).toBe('off')
  expect(input.getAttribute('autocapitalize')).toBe('off')
}

describe('suppressAutocomplete', () => {
  it('covers present fields, fields added later and focused fields; leaves others alone', async () => {
    document.body.innerHTML = '<form><input id="a"></form><textarea id="b"></textarea><select id="s"></select>'
    suppressAutocomplete()
    expect(document.querySelector('form').getAttribute('autocomplete')).toBe('off')
    expectSuppressed(document.getElementById('a'))
    expectSuppressed(document.getElementById('b'))
    expect(document.getElementById('s').hasAttribute('autocomplete')).toBe(false)

    const dialog = document.createElement('div')
    dialog.innerHTML = '<form><input id="c" autocomplete="on"></form><button id="btn"></button>'
    document.body.appendChild(dialog)
    const direct = document.createElement('input')
    document.body.appendChild(direct)
    await flush()
    expectSuppressed(document.getElementById('c'))
    expectSuppressed(direct)
    expect(dialog.querySelector('form').getAttribute('autocomplete')).toBe('off')
    expect(document.getElementById('btn').hasAttribute('spellcheck')).toBe(false)

    direct.setAttribute('autocomplete', 'on')
    direct.focus()
    expect(direct.getAttribute('autocomplete')).toBe('new-password')
    document.body.innerHTML = ''
  })
})
