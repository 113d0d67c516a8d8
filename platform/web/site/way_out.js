// The keyboard between the running program and the page's own controls. The
// program takes every key while its picture has the focus, Tab and Shift+Tab
// included (its line editor types Tab), so the page keeps one press that no
// key of the programs is: Alt+Down, which gives the programs nothing (Alt
// with a cursor key has no code on a PC keyboard). It moves the focus to
// what follows the picture, from where Tab walks the page as anywhere else:
// keys pressed on a control the keyboard reached are that control's. A
// control that took the focus from a click (a link clicked, then left by
// dismissing the leave-page question) leaves the keys with the program, as
// before.
"use strict";

(() => {
  const isWayOut = (e) => e.key === "ArrowDown" && e.altKey && !e.ctrlKey && !e.metaKey;

  function nextAfter(canvas) {
    const all = [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")];
    return all.find((e) => e !== canvas && e.tabIndex >= 0 && !e.disabled &&
      (canvas.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING) &&
      (e.checkVisibility ? e.checkVisibility({ visibilityProperty: true }) : e.getClientRects().length > 0));
  }

  // Whether the focus came by the keyboard (Tab, the way out) or by a click.
  let lastInput = "key";
  let byKeys = null;  // the element the keyboard last brought the focus to
  document.addEventListener("pointerdown", () => { lastInput = "pointer"; }, true);
  document.addEventListener("focusin", (e) => { byKeys = lastInput === "key" ? e.target : null; }, true);

  // Registered before the page's own key handler (shell.js adds its own once
  // the document is read), so the program never hears these presses.
  document.addEventListener("keydown", (e) => {
    lastInput = "key";
    const canvas = document.getElementById("canvas");
    if (!canvas) return;
    const onPage = e.target !== canvas && e.target === byKeys;
    if (onPage) {
      e.stopImmediatePropagation();
      return;
    }
    if (e.target !== canvas || !isWayOut(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const go = () => { const to = nextAfter(canvas); if (to) to.focus(); };
    // In full screen only the picture is shown: leave it first.
    if (document.fullscreenElement) document.exitFullscreen().then(go, go);
    else go();
  }, true);
})();
