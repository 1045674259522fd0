// The spool editor as a modal dialog under the keyboard: the page behind takes no focus, Tab
// stays inside the dialog (and inside the template picker while it is open), the focus comes
// back to where it was, and a focused row button can be seen.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import {
  assertNoProblems,
  editor,
  materialRows,
  navigate,
  openApp,
  poll,
  settle,
  storeSpool,
  useBrowser,
} from './harness.mjs'

const browser = useBrowser()

function rowWithLabel(page, label) {
  return materialRows(page).filter({ has: page.locator('.label-cell', { hasText: label }) })
}

// Where the focus is: inside the given layer, or a description of where else.
function focusIn(page, selector) {
  return page.evaluate((layer) => {
    const active = document.activeElement
    if (active?.closest(layer)) return 'inside'
    return active ? `${active.tagName} ${active.className} ${active.textContent}`.trim() : 'none'
  }, selector)
}

async function pressAll(page, key, times, selector) {
  const outside = []
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key)
    const where = await focusIn(page, selector)
    if (where !== 'inside') outside.push(`${key} ${i + 1}: ${where}`)
  }
  return outside
}

const opacity = (locator) => locator.evaluate((el) => getComputedStyle(el).opacity)

test('a row button that has the focus shows; the editor keeps the focus and gives it back', async () => {
  const { page, problems } = browser
  await openApp(page)
  await storeSpool(page, { name_en: 'E2E Fokus A', manufacturer: 'E2E Fokus' })
  await storeSpool(page, { name_en: 'E2E Fokus B', manufacturer: 'E2E Fokus' })
  await navigate(page, 'Material')
  await page.mouse.move(5, 5)

  const row = rowWithLabel(page, 'E2E Fokus A')
  const buttons = row.locator('.action-buttons')
  const edit = row.getByRole('button', { name: '✎', exact: true })
  assert.equal(await opacity(buttons), '0')
  await edit.focus()
  assert.equal(await poll(() => opacity(buttons), (value) => value === '1'), '1')
  assert.equal(await buttons.evaluate((el) => getComputedStyle(el).pointerEvents), 'auto')

  for (const close of ['Escape', 'Abbrechen', 'Speichern']) {
    await page.keyboard.press('Enter')
    await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'manufacturer')
    // Nothing behind the dialog takes the focus, not even by a script.
    const behind = await page.evaluate(() => {
      const target = document.querySelector('.spool-row .btn-icon.delete')
      target.focus()
      return document.activeElement === target
    })
    assert.equal(behind, false)
    assert.deepEqual(await pressAll(page, 'Tab', 40, '.modal-container'), [], close)
    assert.deepEqual(await pressAll(page, 'Shift+Tab', 40, '.modal-container'), [], close)
    if (close === 'Escape') await page.keyboard.press('Escape')
    else await editor(page).getByRole('button', { name: close, exact: true }).click()
    await editor(page).waitFor({ state: 'detached' })
    await settle(page)
    assert.equal(await edit.evaluate((el) => el === document.activeElement), true, `after ${close}`)
  }
  assert.equal(await page.locator('[inert]').count(), 0)
  assertNoProblems(problems)
})

test('with the template picker open the keys stay in the picker; closing it returns to its button', async () => {
  const { page, problems } = browser
  await openApp(page)
  await navigate(page, 'Material')
  await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
  await editor(page).getByRole('heading', { name: 'Neue Spule hinzufügen' }).waitFor()
  const select = page.getByRole('button', { name: 'Vorlage auswählen', exact: true })
  await select.click()
  await page.locator('.template-overlay-container .template-item').first().waitFor()
  assert.deepEqual(await pressAll(page, 'Tab', 40, '.template-overlay-container'), [])
  await page.keyboard.press('Escape')
  await page.locator('.template-overlay-container').waitFor({ state: 'detached' })
  assert.equal(await select.evaluate((el) => el === document.activeElement), true)
  assert.deepEqual(await pressAll(page, 'Tab', 40, '.modal-container'), [])
  await page.keyboard.press('Escape')
  await editor(page).waitFor({ state: 'detached' })
  assertNoProblems(problems)
})

test('the editor of "+ Neu" keeps the focus from the sidebar and the header as well', async () => {
  const { page, problems } = browser
  await openApp(page)
  await page.getByRole('button', { name: /\+ Neu/ }).click()
  await page.getByRole('button', { name: 'Neue Spule', exact: true }).click()
  await editor(page).getByRole('heading', { name: 'Neue Spule hinzufügen' }).waitFor()
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'manufacturer')
  assert.equal(await page.locator('.sidebar').evaluate((el) => el.closest('[inert]') !== null), true)
  assert.deepEqual(await pressAll(page, 'Tab', 40, '.modal-container'), [])
  await page.keyboard.press('Escape')
  await editor(page).waitFor({ state: 'detached' })
  assert.equal(await page.locator('[inert]').count(), 0)
  assertNoProblems(problems)
})
