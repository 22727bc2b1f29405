// zelka-stats' report page: draws each chart the page holds a canvas for, from
// the panels in its data block, with Chart.js; and offers the replay command
// to the clipboard. Run once, after the library.
(function () {
  'use strict';
  const started = performance.now();
  const root = document.documentElement;
  const panels = JSON.parse(document.getElementById('zelka-charts').textContent).panels;

  // Each mode as zelka colours its hamari (normal yellow, low red, high
  // green): dark enough to read on white, light enough on black; and told
  // apart without colour too, by point shape and by dashes.
  const palettes = {
    light: ['#946c00', '#c00000', '#007a00'],
    dark: ['#e8bb3a', '#ff6e6e', '#52cc52'],
  };
  const shapes = ['circle', 'rect', 'triangle'];
  const dashes = [[], [6, 3], [2, 2]];
  const darkScheme = window.matchMedia('(prefers-color-scheme: dark)');
  let printing = false;

  function scheme() {
    return darkScheme.matches && !printing ? 'dark' : 'light';
  }

  // A figure as a tooltip shows it: four significant digits, whole numbers whole.
  function shown(value) {
    if (Number.isInteger(value) && Math.abs(value) < 1e15) return String(value);
    const size = Math.abs(value);
    if (size !== 0 && (size < 1e-3 || size >= 1e6)) return value.toExponential(3);
    return String(Number(value.toPrecision(4)));
  }

  // A log axis is marked at the powers of ten alone.
  function powerOfTen(value) {
    const exponent = Math.round(Math.log10(value));
    if (Math.abs(value / Math.pow(10, exponent) - 1) > 1e-9) return '';
    return exponent >= -3 && exponent <= 5 ? String(Number(value.toPrecision(1))) : '1e' + exponent;
  }

  // Points as Chart.js reads them, without those a log axis cannot show.
  function pointsOf(series, logY) {
    const points = [];
    for (let i = 0; i + 1 < series.points.length; i += 2) {
      const y = series.points[i + 1];
      if (!logY || y > 0) points.push({x: series.points[i], y: y});
    }
    return points;
  }

  function colours(chart) {
    const style = getComputedStyle(document.body);
    const ink = style.color;
    const rule = style.getPropertyValue('--rule').trim();
    const palette = palettes[scheme()];
    chart.data.datasets.forEach(function (dataset) {
      dataset.borderColor = palette[dataset.mode];
      dataset.backgroundColor =
        dataset.showLine || dataset.type === 'bar' ? palette[dataset.mode] : palette[dataset.mode] + '99';
    });
    Object.values(chart.options.scales).forEach(function (scale) {
      scale.ticks.color = ink;
      scale.title.color = ink;
      scale.grid.color = rule;
    });
    chart.options.plugins.legend.labels.color = ink;
  }

  function draw(canvas, panel) {
    // A run's points, a law's line with its mode's dashes, or a figure at
    // each x as a spike from 0 (a bar one pixel wide).
    const datasets = panel.series.map(function (series) {
      const law = series.drawn_as === 'law';
      const spikes = series.drawn_as === 'spikes';
      return {
        type: spikes ? 'bar' : 'scatter',
        label: series.title,
        mode: series.mode,
        data: pointsOf(series, panel.log_y),
        showLine: law,
        borderDash: law ? dashes[series.mode] : [],
        borderWidth: law ? 1.5 : spikes ? 0 : 1,
        barThickness: 1,
        // A law's line in the legend is a line, a run's points its shape.
        pointStyle: law ? 'line' : spikes ? 'rect' : shapes[series.mode],
        pointRadius: law ? 0 : 2.5,
        pointHoverRadius: 4,
        pointHitRadius: 4,
        order: law ? 0 : 1,
      };
    });
    const chart = new Chart(canvas, {
      type: 'scatter',
      data: {datasets: datasets},
      options: {
        animation: false,
        responsive: true,
        maintainAspectRatio: false,
        parsing: false,
        interaction: {mode: 'nearest', intersect: false},
        scales: {
          x: {type: 'linear', title: {display: true, text: panel.x_label}, ticks: {}, grid: {}},
          y: {
            type: panel.log_y ? 'logarithmic' : 'linear',
            max: panel.y_top === null ? undefined : panel.y_top,
            title: {display: true, text: panel.y_label},
            ticks: panel.log_y ? {callback: powerOfTen, autoSkip: false} : {},
            grid: {},
          },
        },
        plugins: {
          legend: {position: 'top', labels: {usePointStyle: true}},
          tooltip: {
            callbacks: {
              label: function (item) {
                return item.dataset.label + ': ' + shown(item.parsed.x) + ', ' + shown(item.parsed.y);
              },
            },
          },
        },
      },
    });
    colours(chart);
    chart.update();
    return chart;
  }

  const charts = [];
  document.querySelectorAll('canvas[data-panel]').forEach(function (canvas) {
    charts.push(draw(canvas, panels[Number(canvas.dataset.panel)]));
  });

  function redraw() {
    charts.forEach(function (chart) {
      colours(chart);
      chart.resize();
      chart.update();
    });
  }
  darkScheme.addEventListener('change', redraw);
  window.addEventListener('beforeprint', function () {
    printing = true;
    redraw();
  });
  window.addEventListener('afterprint', function () {
    printing = false;
    redraw();
  });

  // The replay command: selected whole by a click, copied by the button.
  const replay = document.getElementById('replay');
  const copy = document.getElementById('copy');
  if (replay === null || copy === null) return finish();
  function select() {
    window.getSelection().selectAllChildren(replay);
  }
  copy.hidden = false;
  copy.addEventListener('click', function () {
    const done = function () {
      copy.textContent = 'Copied';
    };
    if (navigator.clipboard) {
      navigator.clipboard.writeText(replay.textContent).then(done, select);
    } else {
      select();
    }
  });

  finish();

  // The charts drawn, and the time their drawing took, for a reader of the page.
  function finish() {
    root.dataset.drawnCharts = String(charts.length);
    root.dataset.drawMilliseconds = (performance.now() - started).toFixed(1);
  }
})();
