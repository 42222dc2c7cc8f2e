// The board: a tile per machine in its state's colour, kept live by the service's event feed,
// filtered and sorted as the bar (or the address, for a TV) says; the TV mode turns pages of
// tiles when they do not fit the screen.
"use strict";

const machines = new Map();  // name -> {data, tile}
let service = {name: "", board: null};
const parameters = new URLSearchParams(location.search);
const tvMode = parameters.get("tv") === "1";
const rotateSeconds = Math.max(3, Number(parameters.get("every")) || 10);
let tvPage = 0;

const controls = {
    name: document.getElementById("filter-name"),
    state: document.getElementById("filter-state"),
    category: document.getElementById("filter-category"),
    sort: document.getElementById("sort"),
};

const sorters = {
    name: (a, b) => byName(a, b),
    state: (a, b) => a.state.localeCompare(b.state, Board.language) || byName(a, b),
    category: (a, b) => Board.categories.indexOf(a.category) - Board.categories.indexOf(b.category) || byName(a, b),
    since: (a, b) => Date.parse(a.since || 0) - Date.parse(b.since || 0) || byName(a, b),
};

function byName(a, b) {
    return a.name.localeCompare(b.name, Board.language, {numeric: true});
}

// The shift's utilisation from the payload's seconds per category: running over all recorded.
function shiftUtilisation(shift) {
    if (!shift || !shift.seconds) return null;
    const total = Object.values(shift.seconds).reduce((sum, seconds) => sum + seconds, 0);
    return total > 0 ? (shift.seconds.running || 0) / total : null;
}

function figuresText(m) {
    const oee = m.oee || {};
    const parts = [];
    if (oee.oee !== undefined && oee.oee !== null) parts.push(Board.t("Oee") + " " + Board.percent(oee.oee));
    else {
        const utilisation = oee.utilisation ?? shiftUtilisation(m.shift);
        if (utilisation !== null && utilisation !== undefined) parts.push(Board.t("Utilisation") + " " + Board.percent(utilisation));
    }
    if (oee.parts !== undefined && oee.parts !== null) parts.push(Board.t("Parts") + " " + Board.number(oee.parts));
    return parts.join(" · ");
}

function linkText(m) {
    const health = Board.linkName(m.link || "closed");
    return m.error ? health + ": " + m.error : health;
}

function makeTile() {
    const tile = Board.element("a", "tile");
    for (const part of ["name", "state", "since", "link", "figures", "stop", "served"]) tile.append(Board.element("span", "tile-" + part));
    return tile;
}

function fillTile(tile, m) {
    tile.href = "/machine/" + encodeURIComponent(m.name);
    tile.dataset.machine = m.name;
    tile.dataset.state = m.state;
    tile.dataset.category = m.category;
    tile.dataset.link = m.link || "";
    Board.paint(tile, m);
    const part = (name) => tile.querySelector(".tile-" + name);
    part("name").textContent = m.name;
    part("name").title = m.name;
    part("state").textContent = m.state;
    part("link").textContent = linkText(m);
    tile.classList.toggle("link-bad", m.link !== "polling");
    part("figures").textContent = figuresText(m);
    part("stop").textContent = m.stop ? Board.t("StopReason", m.stop.reason ?? Board.t("NoReason")) : "";
    part("served").textContent = m.served_by && m.served_by !== service.name ? Board.t("ServedBy", m.served_by) : "";
    showTimeInState(tile, m);
}

function showTimeInState(tile, m) {
    const since = tile.querySelector(".tile-since");
    since.textContent = m.since ? Board.t("ForTime", Board.duration((Board.now() - Date.parse(m.since)) / 1000)) : "";
}

function update(m) {
    let entry = machines.get(m.name);
    if (!entry) {
        entry = {tile: makeTile()};
        machines.set(m.name, entry);
    }
    entry.data = m;
    fillTile(entry.tile, m);
    offerState(m.state);
}

function offerState(state) {
    const select = controls.state;
    if ([...select.options].some((option) => option.value === state)) return;
    const options = [...select.options].slice(1).map((option) => option.value).concat(state)
        .sort((a, b) => a.localeCompare(b, Board.language));
    const chosen = select.value;
    select.replaceChildren(select.options[0], ...options.map((value) => new Option(value, value)));
    select.value = chosen;
}

function offerCategories() {
    const select = controls.category;
    const chosen = select.value;
    select.replaceChildren(new Option(Board.t("All"), ""), ...Board.categories.map((c) => new Option(Board.categoryName(c), c)));
    select.value = chosen;
}

function shown() {
    const name = controls.name.value.trim().toLowerCase();
    const state = controls.state.value;
    const category = controls.category.value;
    return [...machines.values()].map((entry) => entry.data)
        .filter((m) => (!name || m.name.toLowerCase().includes(name)) && (!state || m.state === state) &&
                       (!category || m.category === category))
        .sort(sorters[controls.sort.value] || sorters.name);
}

// Lays the tiles out in the chosen order, the filtered ones left out, moving only when the
// order changed (a thousand tiles re-laid at every change would cost the page its speed).
function layOut() {
    const container = document.getElementById("tiles");
    const wanted = shown().map((m) => machines.get(m.name).tile);
    const current = [...container.children];
    if (wanted.length !== current.length || wanted.some((tile, k) => tile !== current[k])) container.replaceChildren(...wanted);
    document.getElementById("empty").hidden = wanted.length > 0 || machines.size === 0;
    showCount(wanted.length);
    if (tvMode) showTvPage();
}

function showCount(visible) {
    const perCategory = new Map();
    for (const {data} of machines.values()) perCategory.set(data.category, (perCategory.get(data.category) || 0) + 1);
    const summary = Board.categories.filter((c) => perCategory.has(c))
        .map((c) => Board.categoryName(c) + " " + perCategory.get(c)).join(" · ");
    const count = visible === machines.size ? Board.t("MachineCount", machines.size) : Board.t("MachinesShown", visible, machines.size);
    document.getElementById("count").textContent = summary ? count + " — " + summary : count;
}

// TV mode: as many whole tiles as the screen holds, page after page every few seconds.
function showTvPage() {
    const container = document.getElementById("tiles");
    const tiles = [...container.children];
    const footer = document.getElementById("tv-page");
    tiles.forEach((tile) => { tile.hidden = false; });
    footer.hidden = tiles.length === 0;
    if (tiles.length === 0) return;
    const columns = getComputedStyle(container).gridTemplateColumns.split(" ").length;
    const gap = parseFloat(getComputedStyle(container).rowGap) || 0;
    const room = window.innerHeight - container.getBoundingClientRect().top - footer.offsetHeight - gap;
    const rows = Math.max(1, Math.floor((room + gap) / (tiles[0].offsetHeight + gap)));
    const perPage = columns * rows;
    const pages = Math.ceil(tiles.length / perPage);
    tvPage %= pages;
    tiles.forEach((tile, k) => { tile.hidden = Math.floor(k / perPage) !== tvPage; });
    footer.hidden = pages < 2;
    footer.textContent = Board.t("PageOf", tvPage + 1, pages);
}

function rememberView() {
    const query = new URLSearchParams(location.search);
    for (const [key, control] of Object.entries(controls)) {
        if (control.value && !(key === "sort" && control.value === "name")) query.set(key, control.value);
        else query.delete(key);
    }
    Board.replaceQuery(query);
}

function restoreView() {
    for (const [key, control] of Object.entries(controls)) {
        const value = parameters.get(key);
        if (value === null) continue;
        if (control.tagName === "SELECT" && ![...control.options].some((option) => option.value === value))
            control.append(new Option(value, value));
        control.value = value;
    }
}

function redrawAll() {
    offerCategories();
    document.title = Board.t("Title") + (service.name ? " — " + service.name : "");
    for (const {tile, data} of machines.values()) fillTile(tile, data);
    layOut();
}

function enterTvMode() {
    document.body.classList.add("tv");
    // Browsers enter full screen only on a gesture: the first touch or key on the TV's page does
    // (a TV's browser started in kiosk mode is full screen from the start).
    const full = () => document.documentElement.requestFullscreen?.().catch(() => {});
    document.addEventListener("click", full, {once: true});
    document.addEventListener("keydown", full, {once: true});
    setInterval(() => { tvPage += 1; showTvPage(); }, rotateSeconds * 1000);
    window.addEventListener("resize", showTvPage);
}

async function start() {
    await Board.loadTexts(Board.chosenLanguage()).catch(() => {});
    Board.offerLanguages(document.getElementById("language"), redrawAll);
    offerCategories();
    restoreView();
    if (tvMode) enterTvMode();
    for (const control of Object.values(controls)) control.addEventListener("input", () => { rememberView(); layOut(); });
    document.getElementById("controls").addEventListener("submit", (event) => event.preventDefault());
    Board.live((answer) => {
        service = answer.service || service;
        document.getElementById("service-name").textContent = service.name || "";
        const names = new Set(answer.machines.map((m) => m.name));
        for (const name of [...machines.keys()]) if (!names.has(name)) machines.delete(name);
        answer.machines.forEach(update);
        document.title = Board.t("Title") + (service.name ? " — " + service.name : "");
        layOut();
    }, (m) => {
        update(m);
        layOut();
    });
    setInterval(() => {
        for (const {tile, data} of machines.values()) if (tile.isConnected && !tile.hidden) showTimeInState(tile, data);
    }, 1000);
}

start();
