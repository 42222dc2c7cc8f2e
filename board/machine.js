// A machine's page: the shift (or day) as a strip coloured by state, the time per state, the
// figures, the stops with their reasons (given here by a logged-in operator) and the parts.
"use strict";

const machineName = decodeURIComponent(location.pathname.replace(/^\/machine\//, ""));
const view = {
    kind: new URLSearchParams(location.search).get("period") === "day" ? "day" : "shift",
    at: new URLSearchParams(location.search).get("at"),  // null: the period under way
};
let answer = null;       // the newest segments answer
let current = null;      // the machine's live payload
let service = {name: "", board: null};
let reloadTimer = null;
let chosenSegment = 0;

function segmentsPath() {
    const at = view.at || new Date(Board.now()).toISOString();
    return "/api/machines/" + encodeURIComponent(machineName) + "/segments?period=" + view.kind + "&at=" + encodeURIComponent(at);
}

async function load() {
    const failure = document.getElementById("load-error");
    try {
        answer = await Board.api(segmentsPath());
        failure.hidden = true;
        render();
    } catch (error) {
        answer = null;
        failure.hidden = false;
        failure.textContent = error.status === 404 && isOtherServices() ? Board.t("HistoryElsewhere") : error.message;
        render();
    }
}

function move(kind, at) {
    view.kind = kind;
    view.at = at;
    Board.rememberPeriod(kind, at);
    load();
}

function shiftedDay(days) {
    const at = Date.parse(view.at || new Date(Board.now()).toISOString()) + days * 86400000;
    return new Date(at).toISOString();
}

// From a day the shift buttons step into its shifts: the last one before it, or its first.
function neighbourShift(direction) {
    if (!answer) return view.at;
    const period = answer.period;
    if (view.kind === "shift") return direction < 0 ? period.previous : period.next;
    return direction < 0 ? new Date(Date.parse(period.start) - 1).toISOString() : period.start;
}

function periodIsCurrent() {
    return !answer || Date.parse(answer.period.end) > Board.now();
}

function render() {
    renderPeriod();
    renderTimeline();
    renderTotals();
    renderFigures();
    renderStops();
    renderParts();
}

function renderPeriod() {
    const title = document.getElementById("period-title");
    const wholeDay = document.getElementById("whole-day");
    wholeDay.setAttribute("aria-pressed", String(view.kind === "day"));
    wholeDay.textContent = Board.t(view.kind === "day" ? "ShiftView" : "WholeDay");
    if (!answer) {
        title.textContent = "";
        return;
    }
    const {start, end} = answer.period;
    title.textContent = Board.periodText(answer.period);
    document.getElementById("next-shift").disabled = !answer.period.next || Date.parse(end) > Board.now();
    document.getElementById("next-day").disabled = Date.parse(start) + 86400000 > Board.now();
}

function renderTimeline() {
    const strip = document.getElementById("timeline");
    const axis = document.getElementById("axis");
    strip.replaceChildren();
    axis.replaceChildren();
    document.getElementById("segment-detail").textContent = Board.t("SegmentHint");
    if (!answer) return;
    const start = Date.parse(answer.period.start);
    const length = Date.parse(answer.period.end) - start;
    const share = (ms) => ((ms - start) / length) * 100;
    shownSegments().forEach((segment, k) => {
        const button = Board.element("button", "segment");
        button.type = "button";
        button.dataset.state = segment.state;
        button.dataset.category = segment.category;
        button.style.left = share(Date.parse(segment.start)) + "%";
        button.style.width = share(Date.parse(segment.end)) - share(Date.parse(segment.start)) + "%";
        button.tabIndex = k === 0 ? 0 : -1;
        button.setAttribute("aria-label", segmentText(segment));
        Board.paint(button, segment);
        for (const kind of ["mouseenter", "focus", "click"]) button.addEventListener(kind, () => chooseSegment(k, false));
        strip.append(button);
    });
    chosenSegment = 0;
    for (const tick of axisTicks(start, length, strip.clientWidth || 800)) {
        const label = Board.element("span", "", Board.clock(new Date(tick).toISOString()).slice(0, 5));
        label.style.left = share(tick) + "%";
        // The labels at the ends stay inside the strip's width.
        if (share(tick) < 3) label.classList.add("first");
        if (share(tick) > 97) label.classList.add("last");
        axis.append(label);
    }
}

// The period's segments up to now: what lies ahead is not known yet, and a period under way
// that ends in "No record" has it only for the time to come (the service serving this page is
// recording).
function shownSegments() {
    const now = Board.now();
    const segments = answer.segments.filter((segment) => Date.parse(segment.start) < now);
    const last = segments[segments.length - 1];
    if (last && last.state === "No record" && Date.parse(answer.period.end) > now && segments.length > 1) segments.pop();
    return segments.map((segment) => (Date.parse(segment.end) > now ? {...segment, end: new Date(now).toISOString()} : segment));
}

function segmentText(segment) {
    const seconds = (Date.parse(segment.end) - Date.parse(segment.start)) / 1000;
    return Board.t("SegmentDetail", segment.state, Board.clock(segment.start), Board.duration(seconds));
}

function chooseSegment(k, focus) {
    const buttons = [...document.querySelectorAll("#timeline .segment")];
    if (!buttons[k]) return;
    buttons[chosenSegment]?.classList.remove("chosen");
    buttons.forEach((button, n) => { button.tabIndex = n === k ? 0 : -1; });
    chosenSegment = k;
    buttons[k].classList.add("chosen");
    if (focus) buttons[k].focus();
    document.getElementById("segment-detail").textContent = segmentText(shownSegments()[k]);
}

// Whole local hours, as many as fit one label every 70 pixels.
function axisTicks(start, length, width) {
    const hour = 3600000;
    const step = [1, 2, 3, 4, 6, 12].find((hours) => (length / (hours * hour)) * 70 <= width) || 24;
    const first = new Date(start);
    first.setMinutes(0, 0, 0);
    const ticks = [];
    for (let tick = first.getTime(); tick <= start + length; tick += hour) {
        if (tick >= start && new Date(tick).getHours() % step === 0) ticks.push(tick);
    }
    return ticks;
}

// The time per state of the strip as shown, up to now.
function renderTotals() {
    const body = document.querySelector("#totals tbody");
    body.replaceChildren();
    if (!answer) return;
    const totals = new Map();
    for (const segment of shownSegments()) {
        const entry = totals.get(segment.state) || {...segment, seconds: 0};
        entry.seconds += (Date.parse(segment.end) - Date.parse(segment.start)) / 1000;
        totals.set(segment.state, entry);
    }
    const total = [...totals.values()].reduce((sum, row) => sum + row.seconds, 0);
    for (const row of [...totals.values()].sort((a, b) => b.seconds - a.seconds)) {
        const line = body.insertRow();
        const swatch = Board.element("span", "swatch");
        Board.paint(swatch, row);
        line.insertCell().append(swatch, row.state);
        line.insertCell().textContent = Board.categoryName(row.category);
        number(line.insertCell(), Board.duration(row.seconds));
        number(line.insertCell(), Board.percent(total > 0 ? row.seconds / total : null));
    }
}

function number(cell, text) {
    cell.className = "number";
    cell.textContent = text;
}

function renderFigures() {
    const list = document.getElementById("figures");
    list.replaceChildren();
    if (!answer) return;
    const oee = answer.oee || {};
    const cycles = (answer.parts || []).map((part) => part.cycle_seconds).filter((seconds) => seconds !== null && seconds !== undefined);
    const stopSeconds = (answer.stops || []).reduce((sum, stop) => sum + stop.seconds, 0);
    const rows = [
        ["Utilisation", Board.percent(answer.utilisation)],
        ["Oee", oee.oee !== undefined ? Board.percent(oee.oee) : null],
        ["Availability", oee.availability !== undefined ? Board.percent(oee.availability) : null],
        ["Performance", oee.performance !== undefined ? Board.percent(oee.performance) : null],
        ["Quality", oee.quality !== undefined ? Board.percent(oee.quality) : null],
        ["Parts", answer.parts && answer.parts.length ? Board.number(answer.parts.length) : oee.parts !== undefined ? Board.number(oee.parts) : null],
        ["Scrap", oee.scrap !== undefined && oee.scrap !== null ? Board.number(oee.scrap) : null],
        ["PlannedTime", oee.planned_seconds !== undefined && oee.planned_seconds !== null ? Board.duration(oee.planned_seconds) : null],
        ["IdealCycle", oee.ideal_cycle_seconds !== undefined && oee.ideal_cycle_seconds !== null
            ? Board.number(oee.ideal_cycle_seconds, 1) + " s" : null],
        ["AverageCycle", cycles.length ? Board.number(cycles.reduce((a, b) => a + b, 0) / cycles.length, 1) + " s" : null],
        ["LastCycle", cycles.length ? Board.number(cycles[cycles.length - 1], 1) + " s" : null],
        ["StopCount", answer.stops ? Board.number(answer.stops.length) + " · " + Board.duration(stopSeconds) : null],
    ];
    for (const [key, value] of rows) {
        if (value === null) continue;
        list.append(Board.element("dt", "", Board.t(key)), Board.element("dd", "", value));
    }
}

function renderStops() {
    const body = document.querySelector("#stops tbody");
    body.replaceChildren();
    const stops = answer ? answer.stops || [] : [];
    // A service that records no stops has none to show, nor reasons to take.
    document.getElementById("stops-section").hidden = Boolean(answer) && answer.stops === null;
    document.getElementById("no-stops").hidden = !answer || stops.length > 0;
    document.getElementById("stops").hidden = stops.length === 0;
    offerReasons(stops);
    const operator = Board.session && Board.session.role === "operator";
    for (const stop of stops) {
        const line = body.insertRow();
        line.dataset.start = stop.start;
        line.insertCell().textContent = Board.clock(stop.start);
        line.insertCell().textContent = stop.open ? Board.t("StopOpen") : Board.clock(stop.end);
        number(line.insertCell(), Board.duration(stop.seconds));
        const state = line.insertCell();
        const swatch = Board.element("span", "swatch");
        Board.paint(swatch, stop);
        state.append(swatch, stop.state);
        const reason = line.insertCell();
        reason.append(Board.element("span", "reason", stop.reason ?? Board.t("NoReason")));
        if (stop.planned) reason.append(" (" + Board.t("Planned") + ")");
        if (operator) reason.append(reasonForm(stop));
    }
}

// The profile's reasons when the service names them, else those given in the period so far.
function offerReasons(stops) {
    const names = answer && answer.reasons ? answer.reasons.map((reason) => reason.name)
        : [...new Set(stops.map((stop) => stop.reason).filter(Boolean))];
    document.getElementById("reason-names").replaceChildren(...names.map((name) => new Option(name)));
}

function reasonForm(stop) {
    const form = Board.element("form", "reason-form");
    const input = Board.element("input");
    input.setAttribute("list", "reason-names");
    input.value = stop.reason ?? "";
    input.setAttribute("aria-label", Board.t("ReasonFor", Board.clock(stop.start)));
    const save = Board.element("button", "", Board.t("Save"));
    save.type = "submit";
    const message = Board.element("span", "error");
    message.setAttribute("role", "alert");
    form.append(input, save, message);
    form.addEventListener("submit", async (event) => {
        event.preventDefault();
        try {
            await Board.post("/api/machines/" + encodeURIComponent(machineName) + "/reason",
                             {start: stop.start, reason: input.value.trim() || null});
            await load();
        } catch (error) {
            message.textContent = error.message;
        }
    });
    return form;
}

function renderParts() {
    const parts = answer ? answer.parts || [] : [];
    document.getElementById("parts-section").hidden = parts.length === 0;
    document.getElementById("parts-summary").textContent = Board.t("PartsInPeriod", Board.number(parts.length));
    const body = document.querySelector("#parts tbody");
    body.replaceChildren();
    for (const part of parts) {
        const line = body.insertRow();
        line.insertCell().textContent = Board.clock(part.time);
        number(line.insertCell(), part.cycle_seconds === null || part.cycle_seconds === undefined ? "—" : Board.number(part.cycle_seconds, 1) + " s");
    }
}

function renderSession() {
    const session = Board.session;
    document.getElementById("login-form").hidden = Boolean(session);
    document.getElementById("logged-in").hidden = !session;
    if (session) document.getElementById("logged-in-text").textContent = Board.t("LoggedInAs", session.name, Board.t(session.role === "operator" ? "RoleOperator" : "RoleViewer"));
}

function isOtherServices() {
    return Boolean(current && current.served_by && current.served_by !== service.name);
}

function renderCurrent() {
    document.getElementById("machine-name").textContent = machineName;
    document.title = machineName + " — " + Board.t("Title");
    const badge = document.getElementById("current-state");
    const other = document.getElementById("other-service");
    if (!current) {
        badge.hidden = true;
        return;
    }
    badge.hidden = false;
    badge.textContent = current.state;
    badge.dataset.state = current.state;
    Board.paint(badge, current);
    document.getElementById("current-link").textContent = Board.linkName(current.link || "closed") + (current.error ? ": " + current.error : "");
    showSince();
    other.hidden = !isOtherServices();
    if (isOtherServices()) {
        other.replaceChildren(Board.t("ServedBy", current.served_by) + " ");
        if (current.board) {
            const link = Board.element("a", "", Board.t("OpenItsBoard"));
            link.href = current.board.replace(/\/$/, "") + "/machine/" + encodeURIComponent(machineName);
            other.append(link);
        }
    }
}

function showSince() {
    if (current && current.since)
        document.getElementById("current-since").textContent = Board.t("ForTime", Board.duration((Board.now() - Date.parse(current.since)) / 1000));
}

// A change of the machine redraws the period under way, at most every two seconds.
function reloadSoon() {
    if (view.at || reloadTimer) return;
    reloadTimer = setTimeout(() => {
        reloadTimer = null;
        load();
    }, 2000);
}

function wireButtons() {
    const on = (id, action) => document.getElementById(id).addEventListener("click", action);
    on("previous-day", () => move(view.kind, shiftedDay(-1)));
    on("next-day", () => move(view.kind, shiftedDay(1)));
    on("previous-shift", () => move("shift", neighbourShift(-1)));
    on("next-shift", () => move("shift", neighbourShift(1)));
    on("now", () => move(view.kind, null));
    on("whole-day", () => move(view.kind === "day" ? "shift" : "day", view.at || (answer && !periodIsCurrent() ? answer.period.start : null)));
    on("logout", async () => {
        await Board.logout().catch(() => {});
        renderSession();
        renderStops();
    });
    document.getElementById("login-form").addEventListener("submit", async (event) => {
        event.preventDefault();
        const message = document.getElementById("login-message");
        message.textContent = "";
        try {
            await Board.login(document.getElementById("login-name").value, document.getElementById("login-password").value);
            document.getElementById("login-password").value = "";
            renderSession();
            renderStops();
        } catch (error) {
            message.textContent = error.status === 401 ? Board.t("WrongPassword") : error.message;
        }
    });
    document.getElementById("timeline").addEventListener("keydown", (event) => {
        const steps = {ArrowLeft: -1, ArrowRight: 1};
        if (!(event.key in steps) || !answer) return;
        event.preventDefault();
        chooseSegment(Math.min(shownSegments().length - 1, Math.max(0, chosenSegment + steps[event.key])), true);
    });
    // The state window's keys: arrows a shift, Page Up/Down a day, Home the period under way.
    document.addEventListener("keydown", (event) => {
        if (event.target.closest("input, select, textarea, #timeline") || event.altKey || event.ctrlKey || event.metaKey) return;
        const keys = {ArrowLeft: "previous-shift", ArrowRight: "next-shift", PageUp: "previous-day", PageDown: "next-day", Home: "now"};
        const button = keys[event.key] && document.getElementById(keys[event.key]);
        if (button && !button.disabled) {
            event.preventDefault();
            button.click();
        }
    });
}

async function start() {
    await Board.loadTexts(Board.chosenLanguage()).catch(() => {});
    Board.offerLanguages(document.getElementById("language"), () => {
        renderCurrent();
        renderSession();
        render();
    });
    document.getElementById("controls").addEventListener("submit", (event) => event.preventDefault());
    wireButtons();
    renderCurrent();
    await Board.loadSession();
    renderSession();
    await load();
    Board.live((all) => {
        service = all.service || service;
        current = all.machines.find((m) => m.name === machineName) || null;
        renderCurrent();
    }, (m) => {
        if (m.name !== machineName) return;
        current = m;
        renderCurrent();
        reloadSoon();
    });
    setInterval(showSince, 1000);
}

start();
