// The replay page: the match of a link (#match=...), or a kept one
// (#kept=TIME, or the newest), handed to yardreplay as the newest match of
// its data folder; buttons and a timeline type the program's own keys.
"use strict";
(() => {
  // Where yardreplay looks when it is given no file (HOME of the page's
  // file system, the data folder's default place).
  const FOLDER = "/home/web_user/.local/share/boltyard/matches";
  const $ = (id) => document.getElementById(id);

  async function chosen() {
    const fromLink = await YardReplays.read(location.hash);
    if (fromLink) return fromLink;
    const kept = YardReplays.list();
    if (!kept.length) return { problem: "No match is kept in this browser yet: play one, or open a match's link." };
    const at = Number(new URLSearchParams(location.hash.replace(/^#/, "")).get("kept"));
    const match = kept.find((m) => m.at === at) || kept[kept.length - 1];
    return { bytes: match.bytes };
  }
  const record = chosen();

  YardPage.beforeStart((FS, Module) => {
    Module.addRunDependency("replay-record");
    record.then(({ bytes, problem }) => {
      if (problem) YardPage.say(problem);
      else {
        FS.mkdirTree(FOLDER);
        FS.writeFile(`${FOLDER}/00000000-000000-001.yardreplay`, bytes);
      }
      Module.removeRunDependency("replay-record");
    });
  });

  document.addEventListener("DOMContentLoaded", () => {
    for (const button of document.querySelectorAll("button[data-key]")) {
      button.addEventListener("click", () => {
        YardPage.injectKey(Number(button.dataset.key));
        $("canvas").focus();
      });
    }
    $("timeline").addEventListener("input", (e) => {
      const tenth = Number(e.target.value);
      // The end is its own key; 0 to 9 are tenths of the match.
      YardPage.injectKey(tenth >= 10 ? 0x100 | 79 : 48 + tenth);
    });
    const select = $("kept");
    const kept = YardReplays.list();
    for (const m of kept.slice().reverse()) {
      const option = document.createElement("option");
      option.value = String(m.at);
      option.textContent = `${new Date(m.at).toLocaleString()} ${m.name}`;
      select.append(option);
    }
    select.addEventListener("change", () => {
      location.hash = `kept=${select.value}`;
      location.reload();
    });
  });
})();
