// The plant's report: every machine's time per category in each shift of a day or in the whole
// day, sortable by any column, downloadable as the service's CSV and printable on one page.
"use strict";

const parameters = new URLSearchParams(location.search);
const view = {kind: parameters.get("period") === "day" ? "day" : "shift", at: parameters.get("at")};
let answer = null;
let sorting = {column: "machine", descending: false};

const columnKeys = {machine: "Machine", period_start: "PeriodStart", period_end: "PeriodEnd", no_record: "NoRecord", utilisation: "Utilisation"};

function columnTitle(column) {
    if (Board.categories.includes(column)) return Board.categoryName(column);
    return columnKeys[column] ? Board.t(columnKeys[column]) : column;
}

function query() {
    const at = view.at || new Date(Board.now()).toISOString();
    return "period=" + view.kind + "&at=" + encodeURIComponent(at);
}

async function load() {
    const failure = document.getElementById("load-error");
    document.getElementById("csv").href = "/api/report.csv?" + query();
    try {
        answer = await Board.api("/api/report?" + query());
        failure.hidden = true;
    } catch (error) {
        answer = null;
        failure.hidden = false;
        failure.textContent = error.message;
    }
    render();
}

function move(at) {
    view.at = at;
    Board.rememberPeriod(view.kind, at);
    load();
}

function cellText(column, value) {
    if (value === null || value === undefined || value === "") return "—";
    if (column === "utilisation") return Board.percent(Number(value));
    if (column === "period_start" || column === "period_end") return Board.dateTime(value);
    if (column === "no_record" || Board.categories.includes(column)) return Board.duration(Number(value), false);
    return String(value);
}

function isNumeric(column) {
    return column === "utilisation" || column === "no_record" || Board.categories.includes(column);
}

function compare(a, b) {
    const {column, descending} = sorting;
    const order = isNumeric(column) ? (Number(a[column] ?? -1) - Number(b[column] ?? -1))
        : String(a[column] ?? "").localeCompare(String(b[column] ?? ""), Board.language, {numeric: true});
    return (descending ? -order : order) || String(a.machine).localeCompare(String(b.machine), Board.language, {numeric: true});
}

// The period's columns only when a machine's period differs from the report's (its own shifts);
// the title names the report's.
function shownColumns() {
    const same = (row) => Date.parse(row.period_start) === Date.parse(answer.period.start) &&
                          Date.parse(row.period_end) === Date.parse(answer.period.end);
    const periodsDiffer = !answer.rows.every(same);
    return answer.columns.filter((column) => periodsDiffer || (column !== "period_start" && column !== "period_end"));
}

function render() {
    renderTitle();
    const head = document.querySelector("#report thead tr");
    const body = document.querySelector("#report tbody");
    head.replaceChildren();
    body.replaceChildren();
    const rows = answer ? answer.rows : [];
    document.getElementById("no-rows").hidden = !answer || rows.length > 0;
    if (!answer) return;
    const columns = shownColumns();
    for (const column of columns) {
        const cell = Board.element("th", isNumeric(column) ? "number" : "");
        cell.scope = "col";
        if (sorting.column === column) cell.setAttribute("aria-sort", sorting.descending ? "descending" : "ascending");
        const button = Board.element("button", "", columnTitle(column));
        button.type = "button";
        button.addEventListener("click", () => {
            sorting = {column, descending: sorting.column === column ? !sorting.descending : isNumeric(column)};
            render();
        });
        cell.append(button);
        head.append(cell);
    }
    for (const row of [...rows].sort(compare)) {
        const line = body.insertRow();
        line.dataset.machine = row.machine;
        for (const column of columns) {
            const cell = line.insertCell();
            if (isNumeric(column)) cell.className = "number";
            cell.textContent = cellText(column, row[column]);
        }
    }
}

function renderTitle() {
    const title = document.getElementById("period-title");
    document.getElementById("date").value = localDate(view.at ? new Date(view.at) : new Date(Board.now()));
    if (!answer) {
        title.textContent = "";
        return;
    }
    title.textContent = Board.periodText(answer.period);
    document.getElementById("next").disabled = Date.parse(answer.period.end) > Board.now();
}

function localDate(when) {
    const pad = (value) => String(value).padStart(2, "0");
    return when.getFullYear() + "-" + pad(when.getMonth() + 1) + "-" + pad(when.getDate());
}

// Noon of the chosen date in the browser's zone: a moment of that day.
function atDate(text) {
    const [year, month, day] = text.split("-").map(Number);
    return new Date(year, month - 1, day, 12).toISOString();
}

// The day before or after the one shown.
function shiftedDay(days) {
    return new Date(Date.parse(view.at || new Date(Board.now()).toISOString()) + days * 86400000).toISOString();
}

// Printed on one page: scaled down until the table fits the sheet's height.
function fitToPage() {
    document.body.style.zoom = "";
    const sheetHeight = 700;  // an A4 landscape sheet inside its margins, in CSS pixels
    const height = document.querySelector("main").scrollHeight + document.querySelector(".bar").scrollHeight;
    if (height > sheetHeight) document.body.style.zoom = String(sheetHeight / height);
}

async function start() {
    await Board.loadTexts(Board.chosenLanguage()).catch(() => {});
    Board.offerLanguages(document.getElementById("language"), render);
    document.getElementById("kind").value = view.kind;
    document.getElementById("kind").addEventListener("change", (event) => {
        view.kind = event.target.value;
        move(view.at);
    });
    document.getElementById("date").addEventListener("change", (event) => { if (event.target.value) move(atDate(event.target.value)); });
    document.getElementById("previous").addEventListener("click", () => move(shiftedDay(-1)));
    document.getElementById("next").addEventListener("click", () => move(shiftedDay(1)));
    document.getElementById("now").addEventListener("click", () => move(null));
    document.getElementById("print").addEventListener("click", () => window.print());
    for (const id of ["controls", "report-controls"]) document.getElementById(id).addEventListener("submit", (event) => event.preventDefault());
    window.addEventListener("beforeprint", fitToPage);
    window.addEventListener("afterprint", () => { document.body.style.zoom = ""; });
    Board.api("/api/machines").then((all) => {
        document.getElementById("service-name").textContent = (all.service && all.service.name) || "";
    }).catch(() => {});
    await load();
}

start();
