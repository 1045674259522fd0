import { useCallback, useRef, useState } from 'react'

// One action at a time: while the task handed to `run` is still running, further calls do
// nothing. The ref stops a second click at once (before React has drawn the busy state);
// `busy` is for the markup, to show the button cannot be pressed.
export function useInFlight() {
  const running = useRef(false)
  const [busy, setBusy] = useState(false)
  const run = useCallback(async (task) => {
    if (running.current) return
    running.current = true
    setBusy(true)
    try {
      await task()
    } finally {
      running.current = false
      setBusy(false)
    }
  }, [])
  return [busy, run]
}
