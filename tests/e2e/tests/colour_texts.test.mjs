// Colour texts from the database reach a style only when the browser reads them as colours: a
// hostile colour list is drawn as the single-colour dot and makes no request.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import {
  assertNoProblems,
  baseUrl,
  editor,
  materialRows,
  navigate,
  openApp,
  settle,
  storeSpool,
  useBrowser,
} from './harness.mjs'

const browser = useBrowser()

const leak = (name) => new URL(`/leak/${name}`, baseUrl).href

// label, colors, color, what the table shows: a dot of that computed colour, or a gradient.
const CASES = [
  ['E2E Farbe Ausbruch', [`red 0%, red 100%), url(${leak('gradient')}), linear-gradient(red`, 'blue'], '#00aa00', 'rgb(0, 170, 0)'],
  ['E2E Farbe url', ['#ff0000', `url(${leak('stop')})`], '#0000ff', 'rgb(0, 0, 255)'],
  ['E2E Farbe var', [`var(--x, red 0%), url(${leak('var')}), linear-gradient(red)`, 'blue'], '#ff0000', 'rgb(255, 0, 0)'],
  ['E2E Farbe einzeln', [], `url(${leak('single')})`, 'rgba(0, 0, 0, 0)'],
  ['E2E Farbe echt', ['#ff0000', 'rgb(0, 0, 255)', 'hsl(120 100% 25%)'], '#ff0000', 'gradient'],
]

test('hostile colour lists draw the single-colour dot and make no request; real ones stay gradients', async () => {
  const { page, problems } = browser
  const requested = []
  page.on('request', (request) => {
    if (request.url().includes('/leak/')) requested.push(request.url())
  })
  await openApp(page)
  for (const [label, colors, color] of CASES) await storeSpool(page, { name_en: label, colors, color })
  await navigate(page, 'Material')

  for (const [label, , color, drawn] of CASES) {
    const cell = materialRows(page).filter({ hasText: label }).locator('.color-cell')
    const swatch = await cell.evaluate((el) => {
      const dot = el.querySelector('.color-dot')
      const shape = dot ?? el.querySelector('span')
      const style = getComputedStyle(shape)
      return { dot: Boolean(dot), colour: style.backgroundColor, image: style.backgroundImage }
    })
    if (drawn === 'gradient') {
      assert.equal(swatch.dot, false, label)
      assert.match(swatch.image, /^linear-gradient/, label)
    } else {
      assert.deepEqual(swatch, { dot: true, colour: drawn, image: 'none' }, label)
    }

    // The editor shows a list it cannot draw as the single colour as well.
    await materialRows(page).filter({ hasText: label }).locator('.label-cell').click()
    await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
    const text = editor(page).locator('.hex-input-compact')
    if (drawn === 'gradient') {
      assert.equal(await text.inputValue(), 'mehrfarbig', label)
      const square = await text.evaluate((el) => getComputedStyle(el.previousElementSibling).backgroundImage)
      assert.match(square, /^linear-gradient/)
    } else {
      assert.equal(await text.inputValue(), color, label)
      assert.equal(await editor(page).locator('.color-picker-compact').count(), 1, label)
    }
    await page.keyboard.press('Escape')
    await editor(page).waitFor({ state: 'detached' })
  }
  await settle(page)
  assert.deepEqual(requested, [])
  assertNoProblems(problems)
})
