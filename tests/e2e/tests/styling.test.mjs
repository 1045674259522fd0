import assert from 'node:assert/strict'
import { test } from 'node:test'
import { assertNoProblems, editor, navigate, openApp, settle, useBrowser } from './harness.mjs'

const browser = useBrowser()

function channels(rgb) {
  const match = /rgba?\((\d+), (\d+), (\d+)/.exec(rgb)
  assert.ok(match, `a colour: ${rgb}`)
  return match.slice(1, 4).map(Number)
}

function luminance(rgb) {
  const [r, g, b] = channels(rgb).map((value) => {
    const c = value / 255
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
  })
  return 0.2126 * r + 0.7152 * g + 0.0722 * b
}

function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (light + 0.05) / (dark + 0.05)
}

const isDark = (rgb) => luminance(rgb) < 0.1
const isLight = (rgb) => luminance(rgb) > 0.8

const background = (locator) => locator.first().evaluate((el) => getComputedStyle(el).backgroundColor)
const textColor = (locator) => locator.first().evaluate((el) => getComputedStyle(el).color)

async function assertReadable(locator, backdrop, what) {
  const ratio = contrast(await textColor(locator), await background(backdrop))
  assert.ok(ratio >= 4.5, `${what}: contrast ${ratio.toFixed(2)}`)
}

test('under the dark scheme the frame turns dark, the fixed-colour pages stay light and readable', async () => {
  const { page, problems } = browser
  await page.emulateMedia({ colorScheme: 'dark' })
  try {
    await openApp(page)
    assert.equal(Math.round((await page.locator('.sidebar').boundingBox()).width), 200)
    for (const selector of ['.sidebar', '.top-header', '.card']) {
      assert.ok(isDark(await background(page.locator(selector))), `${selector} is dark`)
    }

    await page.getByRole('button', { name: /\+ Neu/ }).click()
    const menu = page.locator('.dropdown-menu')
    assert.ok(isDark(await background(menu)), 'the "+ Neu" panel is dark')
    await assertReadable(menu.locator('.dropdown-item'), menu, 'a "+ Neu" entry')
    await page.locator('.menu-overlay').click()

    await page.evaluate(() =>
      window.__VELMORA__.invoke('plugin:event|emit', { event: 'menu-event', payload: 'info' }),
    )
    const info = page.locator('.modal-window')
    await info.waitFor()
    assert.ok(isDark(await background(info)), 'the info window is dark')
    await assertReadable(info, info, 'the info window')
    await page.getByRole('button', { name: 'Schließen', exact: true }).click()

    await navigate(page, 'Material')
    assert.ok(isLight(await background(page.locator('.material-page'))), 'the material page stays light')
    await assertReadable(page.locator('.material-page h1'), page.locator('.material-page'), 'the page heading')
    await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
    assert.ok(isLight(await background(editor(page))), 'the editor stays light')
    await assertReadable(editor(page).locator('.modal-header h2'), editor(page), 'the editor heading')
    await page.getByRole('button', { name: 'Vorlage auswählen', exact: true }).click()
    const picker = page.locator('.template-overlay-wrapper')
    assert.ok(isLight(await background(picker)), 'the picker stays light')
    await assertReadable(picker.locator('.template-title'), picker, 'the picker title')
    await page.keyboard.press('Escape')
    await page.keyboard.press('Escape')
    await editor(page).waitFor({ state: 'detached' })

    await navigate(page, 'Einstellungen')
    const section = page.locator('.settings-section')
    assert.ok(isLight(await background(section)), 'the settings section stays light')
    await assertReadable(section.locator('h2'), section, 'the section heading')
    assertNoProblems(problems)
  } finally {
    await page.emulateMedia({ colorScheme: 'light' })
  }
})

test('a long template label ends in an ellipsis on one line, and wraps in a narrow window', async () => {
  const { page, problems } = browser
  const manufacturer = 'E2E Langer Hersteller mit einem Namen, der in keine Zeile des Auswahlfensters passt'
  const template = {
    manufacturer,
    name: 'PLA',
    color_name_en: 'Ocean Blue Metallic Shimmer',
    color_name_de: 'Ozeanblau Metallic Schimmer',
    color: '#1e40af',
    material: 'PLA',
    diameter: 1.75,
    empty_weight: 200,
    initial_weight: 1000,
    price: null,
    is_system: false,
  }
  await openApp(page)
  await page.evaluate((t) => window.__VELMORA__.invoke('save_custom_template', { template: t }), template)
  try {
    await page.getByRole('button', { name: /\+ Neu/ }).click()
    await page.getByRole('button', { name: 'Neue Spule', exact: true }).click()
    await page.getByRole('button', { name: 'Vorlage auswählen', exact: true }).click()
    await page.getByPlaceholder('Suchen (Hersteller, Material, eigene)...').fill('E2E Langer')
    const label = page.locator('.template-item-main', { hasText: manufacturer })
    await label.waitFor()

    const wide = await label.evaluate((el) => ({
      cut: el.scrollWidth > el.clientWidth,
      overflow: getComputedStyle(el).textOverflow,
      lines: Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)),
    }))
    assert.deepEqual(wide, { cut: true, overflow: 'ellipsis', lines: 1 })

    await page.setViewportSize({ width: 480, height: 900 })
    const narrow = await label.evaluate((el) => ({
      cut: el.scrollWidth > el.clientWidth,
      lines: Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)),
    }))
    assert.equal(narrow.cut, false)
    assert.ok(narrow.lines > 1, `wraps over ${narrow.lines} lines`)
    assertNoProblems(problems)
  } finally {
    await page.setViewportSize({ width: 1440, height: 900 })
    // Leave no user template behind for the other browser tests.
    await page.evaluate(async (maker) => {
      const list = await window.__VELMORA__.invoke('get_custom_templates', {})
      for (const item of list.filter((t) => t.manufacturer === maker)) {
        await window.__VELMORA__.invoke('delete_custom_template', { id: item.id })
      }
    }, manufacturer)
    await settle(page)
  }
})
