// Playing from two places, through the site's relay (platform/web/relay.mjs).
// The host's page runs the game (in its worker, which also holds the host's
// link: online_host.js) and sends each picture's changed cells; the guest's
// page runs no program, draws those pictures with the game's own renderer and
// sends its keys back, which join the host's key queue as they arrive; a
// watcher's page only draws. A link carries the room: game.html#play=ROOM
// (the other keyboard) or game.html#watch=ROOM. This is the page's part: the
// buttons, the links and the line that says how it goes, and a guest's or a
// watcher's link (online_link.js).
"use strict";

(() => {
  if (document.body.dataset.program !== "yardgame") return;  // the editor is not shared

  const page = YardPage;
  const hash = /^#(play|watch)=([A-Za-z0-9_-]{22})$/.exec(location.hash);
  const role = hash ? (hash[1] === "play" ? "guest" : "watcher") : "host";
  const room = hash ? hash[2] : null;

  // How the link goes: { roomId, who, rtt, note }, from the link itself on a
  // guest's page, from the program's worker on the host's.
  let link = null, roomId = null, who = null, note = "", rtt = null;
  // Pictures and keys between the players go over a data channel where one
  // opens (datagram.js: it lives on the page, where WebRTC is), else through
  // the relay as before. The host's relay link is in the program's worker.
  const direct = YardDatagram.channel(role, {
    sendText: (msg) => (role === "host" ? page.toProgram({ t: "online", op: "signal", msg }) : link && link.sendText(msg)),
    inject: (code) => page.toProgram({ t: "online", op: "key", code }),
    show: (v) => { view = v.slice(); page.show(view); },
    sendKey: (code) => { if (link) link.send(YardOnlineLink.keyMessage(code)); },
    changed: () => showStatus(),
  });
  const pathText = () => (direct.path() === "direct" ? "direct link" : `through the relay${direct.why() ? ` (${direct.why()})` : ""}`);

  // --- the part of the page it shows ------------------------------------

  const box = document.createElement("div");
  box.className = "online";
  box.id = "online";
  const line = document.createElement("p");
  line.id = "online-status";
  line.setAttribute("role", "status");
  document.querySelector(".controls").appendChild(box);

  function element(tag, props, parent = box) {
    const e = Object.assign(document.createElement(tag), props);
    parent.appendChild(e);
    return e;
  }

  function relayUrl(query) {
    return `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/relay?${query}`;
  }

  function showStatus() {
    const parts = [];
    if (role === "host") parts.push(`Online: you host; ${who && who.guest ? "the other player is here" : "the other keyboard is free"}`);
    else parts.push(`${role === "guest" && !note ? "Online: you have the other keyboard" : "Online: you are watching"} · the host is here`);
    if (who) parts.push(`${who.watchers} watching`);
    parts.push(rtt === null ? "round trip: measuring" : `round trip ${Math.round(rtt)} ms`);
    if (role === "guest" || (who && who.guest)) parts.push(pathText());
    if (who && who.keysDropped) parts.push(`${who.keysDropped} keys dropped as too fast`);
    line.textContent = parts.join(" · ") + (note ? `. ${note}` : "");
  }

  function learn(state) {
    roomId = state.roomId;
    who = state.who;
    rtt = state.rtt;
    note = state.note;
  }

  // --- the host ----------------------------------------------------------

  let startButton, linkBox, evenBox, endButton;

  function copyButton(input) {
    const b = element("button", { type: "button", textContent: "Copy" }, input.parentNode);
    b.addEventListener("click", () => {
      input.select();
      const done = () => { b.textContent = "Copied"; setTimeout(() => { b.textContent = "Copy"; }, 1500); };
      if (navigator.clipboard) navigator.clipboard.writeText(input.value).then(done, () => document.execCommand("copy") && done());
      else if (document.execCommand("copy")) done();
      canvas().focus();
    });
  }

  const canvas = () => document.getElementById("canvas");

  function showLinks() {
    linkBox.textContent = "";
    for (const [label, kind] of [["Play with me", "play"], ["Watch", "watch"]]) {
      const row = element("label", { className: "online-link" }, linkBox);
      row.append(`${label}: `);
      const input = element("input", { type: "text", readOnly: true, value: linkOf(kind), size: 60, id: `online-${kind}` }, row);
      copyButton(input);
    }
    linkBox.hidden = false;
    evenBox.parentNode.hidden = false;
    endButton.hidden = false;
  }

  function hideLinks() {
    linkBox.hidden = true;
    evenBox.parentNode.hidden = true;
    endButton.hidden = true;
    roomId = null;
    who = null;
    rtt = null;
  }

  const linkOf = (kind) => `${location.origin}${location.pathname}#${kind}=${roomId}`;

  const toLink = (msg) => page.toProgram({ t: "online", ...msg });

  if (role === "host") {
    startButton = element("button", { type: "button", id: "online-start", textContent: "Play online" });
    startButton.title = "Makes a link for someone elsewhere to play with you, and one to watch";
    linkBox = element("div", { id: "online-links", hidden: true });
    const evenLabel = element("label", { hidden: true, title: "Holds your keys back by the time the other player's keys take to reach this page" });
    evenBox = element("input", { type: "checkbox", id: "online-even" }, evenLabel);
    evenLabel.append(" Even delay");
    endButton = element("button", { type: "button", id: "online-end", textContent: "End online game", hidden: true });
    box.appendChild(line);
    const ended = (why) => {
      direct.close();
      hideLinks();
      note = "";
      line.textContent = `${why} Your game goes on here.`;
      startButton.hidden = false;
    };
    startButton.addEventListener("click", () => {
      startButton.hidden = true;
      if (!location.host) {
        ended("No relay is reachable: this page was opened from a file, not from the site's server.");
        return;
      }
      line.textContent = "Online: asking the relay for a room…";
      toLink({ op: "start", url: relayUrl("new") });
      canvas().focus();
    });
    evenBox.addEventListener("change", () => { toLink({ op: "even", on: evenBox.checked }); canvas().focus(); });
    endButton.addEventListener("click", () => {
      toLink({ op: "end" });
      canvas().focus();
    });
    page.onProgram("online", (state) => {
      if (state.signal) {
        direct.onText(state.signal);
        return;
      }
      if (state.ended !== undefined) {
        ended(state.ended);
        return;
      }
      const had = roomId;
      learn(state);
      if (!(who && who.guest)) direct.close();
      if (roomId && !had) showLinks();
      showStatus();
    });
    Object.assign(page.online, {
      links: () => (roomId ? { play: linkOf("play"), watch: linkOf("watch") } : null),
      view: (v) => direct.picture(v),
    });
    return;
  }

  // --- a guest or a watcher ---------------------------------------------

  box.appendChild(line);
  line.textContent = "Online: joining…";
  let view = null;  // the screen as last drawn (page_contract.h's view)

  function onPicture(data) {
    if (data[0] === YardOnlineLink.BEEP) {
      if (data.length === 5) page.beep(data[1] | (data[2] << 8), (data[3] | (data[4] << 8)) / 1000);
      return;
    }
    if (direct.path() === "direct") return;  // ours come over the channel; these were on their way
    const next = YardOnlineLink.applyPicture(view, data);
    if (!next) return;
    view = next;
    page.show(view);
  }

  function connect(query) {
    if (!location.host) {
      page.ended("No relay is reachable: this page was opened from a file, not from the site's server.");
      return;
    }
    link = YardOnlineLink.connect(relayUrl(query), role, {
      room() {},
      state: (state) => { learn(state); showStatus(); },
      binary: onPicture,
      signal: (msg) => direct.onText(msg),
      end: (why) => { direct.close(); page.ended(why); },
    });
  }

  Object.assign(page.online, {
    remote: true,
    key: (code) => {
      if (role === "guest" && code && direct.key(code)) return true;
      if (role === "guest" && code && link) link.send(YardOnlineLink.keyMessage(code));
      return true;  // never the program's: this page runs none
    },
    ready: () => { connect(`${role === "guest" ? "play" : "watch"}=${room}`); },
  });
  window.addEventListener("hashchange", () => location.reload());
})();
