// What every page of the board shares: the texts in the chosen language, times in the browser's
// zone, the JSON API with its errors, the live connection and the login.
"use strict";

const Board = (() => {
    const categories = ["running", "hold", "idle", "setup", "alarm", "emergency", "off", "unknown"];
    // A state without a colour of its own (an older service, another service's payload) is drawn
    // in its category's.
    const categoryColours = {
        running: "#388E3C", hold: "#FBC02D", idle: "#9E9E9E", setup: "#1976D2",
        alarm: "#F57C00", emergency: "#D32F2F", off: "#616161", unknown: "#795548",
    };
    const categoryKeys = {
        running: "CategoryRunning", hold: "CategoryHold", idle: "CategoryIdle", setup: "CategorySetup",
        alarm: "CategoryAlarm", emergency: "CategoryEmergency", off: "CategoryOff", unknown: "CategoryUnknown",
    };
    const linkKeys = {
        polling: "LinkPolling", waiting: "LinkWaiting", lost: "LinkLost", refused: "LinkRefused",
        stale: "LinkStale", closed: "LinkClosed",
    };
    const languageStore = "cnc-board-language";

    let texts = {};
    let language = "en";
    let languages = [{code: "en", name: "English"}];
    let clockOffsetMs = 0;  // the server's clock minus the browser's, when they disagree

    // The language the browser asks for, as one of the shipped three.
    function browserLanguage() {
        for (const wanted of navigator.languages || [navigator.language || "en"]) {
            const tag = wanted.toLowerCase();
            if (/^zh-(tw|hk|mo|hant)/.test(tag)) return "zh-TW";
            if (tag.startsWith("zh")) return "zh-CN";
            if (tag.startsWith("en")) return "en";
        }
        return "en";
    }

    function chosenLanguage() {
        const asked = new URLSearchParams(location.search).get("lang");
        return asked || localStorage.getItem(languageStore) || browserLanguage();
    }

    // The text of key; %1, %2 ... replaced by the arguments. A key the texts lack shows as itself,
    // so that a missing one is seen rather than hidden.
    function t(key, ...values) {
        const text = texts[key] ?? key;
        return text.replace(/%(\d)/g, (whole, n) => (values[n - 1] !== undefined ? String(values[n - 1]) : whole));
    }

    // Elements marked data-text="Key" (their text), data-text-title, data-text-placeholder and
    // data-text-label (aria-label) take the language's texts.
    function translatePage(root = document) {
        for (const element of root.querySelectorAll("[data-text]")) element.textContent = t(element.dataset.text);
        for (const element of root.querySelectorAll("[data-text-title]")) element.title = t(element.dataset.textTitle);
        for (const element of root.querySelectorAll("[data-text-placeholder]"))
            element.placeholder = t(element.dataset.textPlaceholder);
        for (const element of root.querySelectorAll("[data-text-label]"))
            element.setAttribute("aria-label", t(element.dataset.textLabel));
    }

    async function loadTexts(code) {
        const response = await fetch("/api/texts?lang=" + encodeURIComponent(code));
        const answer = await response.json();
        const served = Date.parse(response.headers.get("Date") || "");
        if (!Number.isNaN(served) && Math.abs(served - Date.now()) > 2000) clockOffsetMs = served - Date.now();
        texts = answer.texts || {};
        language = answer.lang || code;
        if (answer.languages) languages = answer.languages;
        document.documentElement.lang = language;
        translatePage();
    }

    // Fills the page's language picker and reloads the texts when another is picked; onChange
    // redraws what the page made from them.
    function offerLanguages(select, onChange) {
        select.replaceChildren(...languages.map((entry) => new Option(entry.name, entry.code, false, entry.code === language)));
        select.addEventListener("change", async () => {
            localStorage.setItem(languageStore, select.value);
            const query = new URLSearchParams(location.search);
            if (query.has("lang")) {
                query.set("lang", select.value);
                replaceQuery(query);
            }
            await loadTexts(select.value);
            onChange();
        });
    }

    function now() {
        return Date.now() + clockOffsetMs;
    }

    function formatter(options) {
        return new Intl.DateTimeFormat(language, options);
    }

    function clock(iso) {
        return formatter({hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false}).format(new Date(iso));
    }

    function dateTime(iso) {
        return formatter({year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hour12: false})
            .format(new Date(iso));
    }

    function date(iso) {
        return formatter({weekday: "short", year: "numeric", month: "2-digit", day: "2-digit"}).format(new Date(iso));
    }

    // Seconds as H:MM:SS (H:MM without seconds), with days in front past a day ("2 d 03:04:05").
    function duration(seconds, withSeconds = true) {
        const whole = Math.max(0, Math.floor(seconds));
        const days = Math.floor(whole / 86400);
        const hours = Math.floor((whole % 86400) / 3600);
        const minutes = String(Math.floor((whole % 3600) / 60)).padStart(2, "0");
        const rest = withSeconds ? ":" + String(whole % 60).padStart(2, "0") : "";
        return days > 0 ? t("Days", days) + " " + String(hours).padStart(2, "0") + ":" + minutes + rest
                        : hours + ":" + minutes + rest;
    }

    // "start to end (local time)" of an answer's period.
    function periodText(period) {
        return t("PeriodFromTo", dateTime(period.start), dateTime(period.end)) + " (" + t("LocalTimes") + ")";
    }

    // The page's address names the period shown (kind and moment; none: the one under way), so
    // that it can be bookmarked and reloaded; the language asked for stays.
    function rememberPeriod(kind, at) {
        const query = new URLSearchParams();
        const lang = new URLSearchParams(location.search).get("lang");
        if (lang) query.set("lang", lang);
        if (kind === "day") query.set("period", "day");
        if (at) query.set("at", at);
        replaceQuery(query);
    }

    function replaceQuery(query) {
        const text = query.toString();
        history.replaceState(null, "", location.pathname + (text ? "?" + text : ""));
    }

    function percent(ratio) {
        if (ratio === null || ratio === undefined || Number.isNaN(ratio)) return "—";
        return new Intl.NumberFormat(language, {style: "percent", minimumFractionDigits: 1, maximumFractionDigits: 1}).format(ratio);
    }

    function number(value, digits = 0) {
        if (value === null || value === undefined) return "—";
        return new Intl.NumberFormat(language, {maximumFractionDigits: digits}).format(value);
    }

    function element(tag, className, text) {
        const made = document.createElement(tag);
        if (className) made.className = className;
        if (text !== undefined) made.textContent = text;
        return made;
    }

    // Paints target in the item's state colour (--state-colour), its text readable on it.
    function paint(target, item) {
        const colour = colourOf(item);
        target.style.setProperty("--state-colour", colour);
        target.style.setProperty("--state-text", textColourOn(colour));
    }

    function colourOf(item) {
        return item.colour || categoryColours[item.category] || categoryColours.unknown;
    }

    // Black or white, whichever reads better on the colour (WCAG's relative luminance).
    function textColourOn(hex) {
        const channel = (offset) => {
            const value = parseInt(hex.slice(offset, offset + 2), 16) / 255;
            return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
        };
        const luminance = 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
        return (luminance + 0.05) / 0.05 > 1.05 / (luminance + 0.05) ? "#000000" : "#ffffff";
    }

    function categoryName(category) {
        return categoryKeys[category] ? t(categoryKeys[category]) : category;
    }

    function linkName(link) {
        return linkKeys[link] ? t(linkKeys[link]) : link;
    }

    class ApiError extends Error {
        constructor(status, message) {
            super(message);
            this.status = status;
        }
    }

    // The answer's JSON; an error answer throws ApiError with the server's text.
    async function api(path, options = {}) {
        const response = await fetch(path, {credentials: "same-origin", ...options});
        if (response.status === 204) return null;
        let body = null;
        try {
            body = await response.json();
        } catch {
            body = null;
        }
        if (!response.ok) throw new ApiError(response.status, (body && body.error) || response.statusText);
        return body;
    }

    let session = null;

    async function loadSession() {
        try {
            session = await api("/api/session");
        } catch {
            session = null;
        }
        return session;
    }

    function post(path, body) {
        const headers = {"Content-Type": "application/json"};
        if (session) headers["X-CSRF-Token"] = session.csrf;
        return api(path, {method: "POST", headers, body: JSON.stringify(body)});
    }

    async function login(name, password) {
        session = await post("/api/login", {name, password});
        return session;
    }

    async function logout() {
        await post("/api/logout", {});
        session = null;
    }

    // The live feed: onMachines(answer) with every machine at (re)connection, onMachine(m) at each
    // change. The body's data-live and the page's #live-note tell whether it is open; a feed the
    // browser gave up on is opened again after a few seconds.
    function live(onMachines, onMachine) {
        const note = document.getElementById("live-note");
        let source = null;
        const mark = (open) => {
            document.body.dataset.live = open ? "open" : "closed";
            if (note) note.hidden = open;
        };
        const connect = () => {
            source = new EventSource("/api/events");
            source.addEventListener("open", () => mark(true));
            source.addEventListener("machines", (event) => {
                mark(true);
                onMachines(JSON.parse(event.data));
            });
            source.addEventListener("machine", (event) => onMachine(JSON.parse(event.data)));
            source.addEventListener("error", () => {
                mark(false);
                if (source.readyState === EventSource.CLOSED) setTimeout(connect, 3000);
            });
        };
        mark(false);
        connect();
        // A page left for another keeps no stream open behind it (the browser's few connections
        // to the service would run out after a handful of pages); come back to, it opens again.
        window.addEventListener("pagehide", () => source.close());
        window.addEventListener("pageshow", (event) => { if (event.persisted) connect(); });
    }

    return {
        categories, t, translatePage, loadTexts, chosenLanguage, offerLanguages, now, clock, dateTime, date,
        duration, periodText, rememberPeriod, replaceQuery, percent, number, element, paint, categoryName, linkName, api, ApiError, post,
        loadSession, login, logout, live,
        get session() { return session; },
        get language() { return language; },
    };
})();
