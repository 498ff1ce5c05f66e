// The teaching about buttons that hold more than one function: the first plain click on such a
// button explains the small triangle beside it. Whoever has opened one of those lists already
// knows it, and is not told.

import { Translator } from '../foundation/i18n';
import { showTeaching } from './teaching';
import { markTeachingSeen } from './teaching-settings';

export const FUNCTION_SELECTOR_TEACHING = 'multi-option-button';
const ANCHOR = 'function-selector';
const teach = new Translator('app', 'multi-option-button/teach');

/** For the toolkit's multi-option hook: a button with a function selector was clicked or its list opened. */
export function functionSelectorTeaching(container: HTMLElement, opened: boolean): void {
  if (opened) {
    markTeachingSeen(FUNCTION_SELECTOR_TEACHING);
    return;
  }
  const selector = container.querySelector('.function-selector');
  if (!selector) return;
  if (!selector.hasAttribute('data-teach-id')) selector.setAttribute('data-teach-id', ANCHOR);
  // After the click has done its work: when it opened a dialog, the bubble waits for another time.
  setTimeout(() => {
    if (!container.isConnected) return;
    showTeaching({
      namespace: 'app',
      prefix: 'multi-option-button',
      teachingId: FUNCTION_SELECTOR_TEACHING,
      root: container,
      steps: [
        {
          id: ANCHOR,
          text: teach.translate(
            'function-selector',
            'This button holds more functions. Click the small triangle beside it, or hold the button down for a second, to choose another one.',
          ),
        },
      ],
    });
  }, 0);
}
