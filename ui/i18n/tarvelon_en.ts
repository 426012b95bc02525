<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>tarvelon::forms::Charts</name>
    <message>
        <source>не удалось получить изображение графиков</source>
        <translation>could not take a picture of the charts</translation>
    </message>
    <message>
        <source>Сохранить изображение</source>
        <translation>Save picture</translation>
    </message>
    <message>
        <source>Изображение PNG (*.png)</source>
        <translation>PNG image (*.png)</translation>
    </message>
    <message>
        <source>Сохранить данные</source>
        <translation>Save data</translation>
    </message>
    <message>
        <source>Таблица CSV (*.csv)</source>
        <translation>CSV table (*.csv)</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TForm2</name>
    <message>
        <source>Информация о расчетных точках и присоед. вихревых рамках</source>
        <translation>Calculation points and attached vortex frames</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TReportForm</name>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfFlowLineCoords</name>
    <message>
        <source>Координаты последней линии тока</source>
        <translation>Coordinates of the last flow line</translation>
    </message>
    <message>
        <source>Поменять точку на запятую</source>
        <translation>Replace the point with a comma</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmAveraging</name>
    <message>
        <source>Осреднение по времени</source>
        <translation>Time averaging</translation>
    </message>
    <message>
        <source>Осреднять с момента времени, с:</source>
        <translation>Average from the time, s:</translation>
    </message>
    <message>
        <source>не осреднять</source>
        <translation>no averaging</translation>
    </message>
    <message>
        <source>Осреднять поле через K шагов:</source>
        <translation>Average the field every K steps:</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmAvgSpeed</name>
    <message>
        <source>Вычисление средней скорости в заданных точках</source>
        <translation>Average speed at given points</translation>
    </message>
    <message>
        <source>Вычислять среднюю скорость в заданных точках</source>
        <translation>Compute the average speed at given points</translation>
    </message>
    <message>
        <source>Количество точек: </source>
        <translation>Number of points: </translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Координата X</source>
        <translation>Coordinate X</translation>
    </message>
    <message>
        <source>Координата Y</source>
        <translation>Coordinate Y</translation>
    </message>
    <message>
        <source>Координата Z</source>
        <translation>Coordinate Z</translation>
    </message>
    <message>
        <source>Неверное число в %1-й строке: &quot;%2&quot;</source>
        <translation>Invalid number in row %1: &quot;%2&quot;</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmAvgSpeedResults</name>
    <message>
        <source>Результат расчета средней скорости</source>
        <translation>Average speed results</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmCapture</name>
    <message>
        <source>Зерно случайных блужданий должно быть целым числом от 0 до 2147483647</source>
        <translation>The random walk seed must be a whole number from 0 to 2147483647</translation>
    </message>
    <message>
        <source>Радиус ухода должен быть числом</source>
        <translation>The escape radius must be a number</translation>
    </message>
    <message>
        <source>Эффективность улавливания</source>
        <translation>Capture efficiency</translation>
    </message>
    <message>
        <source>Выпускать меченые частицы</source>
        <translation>Release tracers</translation>
    </message>
    <message>
        <source>точка</source>
        <translation>point</translation>
    </message>
    <message>
        <source>диск</source>
        <translation>disk</translation>
    </message>
    <message>
        <source>кольцо</source>
        <translation>ring</translation>
    </message>
    <message>
        <source>Источник:</source>
        <translation>Source:</translation>
    </message>
    <message>
        <source>Расстояние X от торца, м:</source>
        <translation>Distance X from the end face, m:</translation>
    </message>
    <message>
        <source>Ряд расстояний X0, X1, N:</source>
        <translation>Row of distances X0, X1, N:</translation>
    </message>
    <message>
        <source>Радиус R (диск, кольцо), м:</source>
        <translation>Radius R (disk, ring), m:</translation>
    </message>
    <message>
        <source>Частиц за выпуск от источника:</source>
        <translation>Tracers per release from a source:</translation>
    </message>
    <message>
        <source>каждый шаг</source>
        <translation>every step</translation>
    </message>
    <message>
        <source>все сразу</source>
        <translation>all at once</translation>
    </message>
    <message>
        <source>Начало выпуска, с:</source>
        <translation>Release from, s:</translation>
    </message>
    <message>
        <source>Коэффициент диффузии D, м²/с:</source>
        <translation>Diffusivity D, m²/s:</translation>
    </message>
    <message>
        <source>Зерно случайных блужданий:</source>
        <translation>Random walk seed:</translation>
    </message>
    <message>
        <source>Глубина улавливания за торцом, м:</source>
        <translation>Capture depth past the end face, m:</translation>
    </message>
    <message>
        <source>Радиус ухода от центра торца, м:</source>
        <translation>Escape radius from the face centre, m:</translation>
    </message>
    <message>
        <source>без предела</source>
        <translation>no limit</translation>
    </message>
    <message>
        <source>Предельный возраст частицы, с:</source>
        <translation>Tracer age limit, s:</translation>
    </message>
    <message>
        <source>Параметр модели: задаётся на панели параметров</source>
        <translation>A model parameter: set on the parameters panel</translation>
    </message>
    <message>
        <source>Скорость внешнего потока, м/с:</source>
        <translation>External stream speed, m/s:</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmCaptureChart</name>
    <message>
        <source>Эффективность улавливания η(x)</source>
        <translation>Capture efficiency η(x)</translation>
    </message>
    <message>
        <source>95 % интервал X50</source>
        <translation>95 % interval of X50</translation>
    </message>
    <message>
        <source>логистическая аппроксимация</source>
        <translation>logistic fit</translation>
    </message>
    <message>
        <source>стационарная оценка</source>
        <translation>frozen-field estimate</translation>
    </message>
    <message>
        <source>η (меченые частицы)</source>
        <translation>η (tracers)</translation>
    </message>
    <message>
        <source>Расстояние источника от торца X, м</source>
        <translation>Distance of the source from the end face X, m</translation>
    </message>
    <message>
        <source>Стационарная оценка</source>
        <translation>Frozen-field estimate</translation>
    </message>
    <message>
        <source>Первый выпуск каждого источника без диффузии в поле, каким оно стало сейчас (замороженное поле)</source>
        <translation>The first release of each source, without diffusion, in the field as it is now (frozen field)</translation>
    </message>
    <message>
        <source>Меченые частицы не заданы: Расчёт → Эффективность улавливания…</source>
        <translation>No tracers set: Run → Capture efficiency…</translation>
    </message>
    <message>
        <source>%1 | выпущено %2, уловлено %3, ушло %4, в полёте %5</source>
        <translation>%1 | released %2, captured %3, escaped %4, in flight %5</translation>
    </message>
    <message>
        <source>
Стационарная оценка: </source>
        <translation>
Frozen-field estimate: </translation>
    </message>
    <message>
        <source>Стационарная оценка: </source>
        <translation>Frozen-field estimate: </translation>
    </message>
    <message>
        <source>X50: не найдено в диапазоне расстояний</source>
        <translation>X50: not found in the range of distances</translation>
    </message>
    <message>
        <source>X50 = %1 м (середина шага между %2 и %3 м)</source>
        <translation>X50 = %1 m (midpoint of the step between %2 and %3 m)</translation>
    </message>
    <message>
        <source>X50 = %1 м (95 % интервал %2…%3 м, логистическая аппроксимация)</source>
        <translation>X50 = %1 m (95 % interval %2…%3 m, logistic fit)</translation>
    </message>
    <message>
        <source>η: нет данных</source>
        <translation>η: no data</translation>
    </message>
    <message>
        <source>%1, в полёте %2 — шаг %3, время %4 с (по ходу расчёта)</source>
        <translation>%1, in flight %2 — step %3, time %4 s (following the run)</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmCentreline</name>
    <message>
        <source>Скорость на оси</source>
        <translation>Speed on the axis</translation>
    </message>
    <message>
        <source>Построить</source>
        <translation>Build</translation>
    </message>
    <message>
        <source>Средняя скорость в точках</source>
        <translation>Average speed at points</translation>
    </message>
    <message>
        <source>X0, м:</source>
        <translation>X0, m:</translation>
    </message>
    <message>
        <source>X1, м:</source>
        <translation>X1, m:</translation>
    </message>
    <message>
        <source>Скорость на оси перед торцом</source>
        <translation>Speed on the axis in front of the end face</translation>
    </message>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>± 2 ст. ошибки</source>
        <translation>± 2 std. errors</translation>
    </message>
    <message>
        <source>Среднее по времени</source>
        <translation>Time mean</translation>
    </message>
    <message>
        <source>Даллавалле (простое отверстие)</source>
        <translation>Dalla Valle (plain opening)</translation>
    </message>
    <message>
        <source>Даллавалле (с фланцем)</source>
        <translation>Dalla Valle (flanged)</translation>
    </message>
    <message>
        <source>Точечный сток</source>
        <translation>Point sink</translation>
    </message>
    <message>
        <source>Скорость в трубе равна нулю: V/V0 не определено</source>
        <translation>The tube speed is zero: V/V0 is undefined</translation>
    </message>
    <message>
        <source>Скорость на оси — быстрый расчёт (double)</source>
        <translation>Speed on the axis — fast mode (double)</translation>
    </message>
    <message>
        <source>Среднее по времени с t = %1 с, %2 отсчётов; полоса ± 2 ст. ошибки</source>
        <translation>Time mean from t = %1 s, %2 samples; band ± 2 std. errors</translation>
    </message>
    <message>
        <source> (где ошибка — «%1», полосы нет)</source>
        <translation> (no band where the error is “%1”)</translation>
    </message>
    <message>
        <source>Осреднение с t = %1 с: отсчётов ещё нет</source>
        <translation>Averaging from t = %1 s: no samples yet</translation>
    </message>
    <message>
        <source>Осреднение по времени идёт в других точках оси; в этих точках оно начнётся со следующего «Старт»</source>
        <translation>Time averaging runs at other points of the axis; at these points it starts at the next “Start”</translation>
    </message>
    <message>
        <source>Нет построенной таблицы</source>
        <translation>No table has been built</translation>
    </message>
    <message>
        <source>Скорость на оси перед торцом: шаг %1, время %2 с</source>
        <translation>Speed on the axis in front of the end face: step %1, time %2 s</translation>
    </message>
    <message>
        <source>Модель, Vx/V0</source>
        <translation>Model, Vx/V0</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmDiscrStepInfo</name>
    <message>
        <source>Подбор шага дискретности</source>
        <translation>Choosing the discretization step</translation>
    </message>
    <message>
        <source>Шаг дискретности (h) - это расстояние, на которое отодвигаются</source>
        <translation>The discretization step (h) is the distance by which the points</translation>
    </message>
    <message>
        <source>точки свободных вихревых рамок от твердой границы.</source>
        <translation>of free vortex frames are moved away from a solid wall.</translation>
    </message>
    <message>
        <source>Также шаг дискретности учитывается при расчете влияния вихревой рамки на произвольную точку.</source>
        <translation>The discretization step also counts when the influence of a vortex frame on any point is computed.</translation>
    </message>
    <message>
        <source>Если расстояние между некоторой точкой p и одной из точек вихревой рамки R меньше h, то влияние рамки R на точку p не учитывается.</source>
        <translation>If the distance between a point p and one of the points of a vortex frame R is less than h, the influence of R on p is not counted.</translation>
    </message>
    <message>
        <source>При выборе шага дискретности можно учитывать следующие величины:</source>
        <translation>When choosing the discretization step, these lengths may help:</translation>
    </message>
    <message>
        <source>Длина ребра многоугольных рамок:</source>
        <translation>Rib length of the polygonal frames:</translation>
    </message>
    <message>
        <source>Расстояние между многоугольными рамками:</source>
        <translation>Distance between the polygonal frames:</translation>
    </message>
    <message>
        <source>Мин. расстояние между расч. точкой и ребром вихря:</source>
        <translation>Min. distance from a calc. point to a vortex rib:</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmFieldExport</name>
    <message>
        <source>Экспорт поля скоростей</source>
        <translation>Export of the velocity field</translation>
    </message>
    <message>
        <source>Сетка в полуплоскости z = 0, y ≥ 0 (r = y):</source>
        <translation>Grid in the half-plane z = 0, y ≥ 0 (r = y):</translation>
    </message>
    <message>
        <source>X0, м:</source>
        <translation>X0, m:</translation>
    </message>
    <message>
        <source>X1, м:</source>
        <translation>X1, m:</translation>
    </message>
    <message>
        <source>R0, м:</source>
        <translation>R0, m:</translation>
    </message>
    <message>
        <source>R1, м:</source>
        <translation>R1, m:</translation>
    </message>
    <message>
        <source>Файл:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source>CSV (таблица)</source>
        <translation>CSV (table)</translation>
    </message>
    <message>
        <source>Сохранить…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmFreeVortexes</name>
    <message>
        <source>Свободные рамки</source>
        <translation>Free frames</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmParaViewExport</name>
    <message>
        <source>Экспорт для ParaView</source>
        <translation>Export for ParaView</translation>
    </message>
    <message>
        <source>Записать текущее состояние</source>
        <translation>Write the current state</translation>
    </message>
    <message>
        <source>Записывать каждые</source>
        <translation>Write every</translation>
    </message>
    <message>
        <source>шагов расчёта</source>
        <translation>steps of the run</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Папка: </source>
        <translation>Folder: </translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmPlots</name>
    <message>
        <source>Задайте точки средней скорости: Сред. скорость → Задать параметры</source>
        <translation>Set the average speed points: Avg. speed → Set parameters</translation>
    </message>
    <message>
        <source>Графики</source>
        <translation>Charts</translation>
    </message>
    <message>
        <source>Скорость в точках средней скорости (штрих — среднее)</source>
        <translation>Speed at the average speed points (dashed: mean)</translation>
    </message>
    <message>
        <source>Шаг</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>Скорость, м/с</source>
        <translation>Speed, m/s</translation>
    </message>
    <message>
        <source>Время, с</source>
        <translation>Time, s</translation>
    </message>
    <message>
        <source>Свободные рамки</source>
        <translation>Free frames</translation>
    </message>
    <message>
        <source>Время шага, с</source>
        <translation>Step time, s</translation>
    </message>
    <message>
        <source>Время шага</source>
        <translation>Step time</translation>
    </message>
    <message>
        <source>Точки средней скорости:</source>
        <translation>Average speed points:</translation>
    </message>
    <message>
        <source>Графики — быстрый расчёт (double, дерево)</source>
        <translation>Charts — fast modes (double, tree)</translation>
    </message>
    <message>
        <source>Графики — быстрый расчёт (дерево)</source>
        <translation>Charts — fast mode (tree)</translation>
    </message>
    <message>
        <source>Графики — быстрый расчёт (double)</source>
        <translation>Charts — fast mode (double)</translation>
    </message>
    <message>
        <source>Точка %1</source>
        <translation>Point %1</translation>
    </message>
    <message>
        <source>, среднее</source>
        <translation>, mean</translation>
    </message>
    <message>
        <source>Точка %zu (%s; %s; %s)</source>
        <translation>Point %zu (%s; %s; %s)</translation>
    </message>
    <message>
        <source>По ходу расчёта: шагов ещё нет</source>
        <translation>Following the run: no steps yet</translation>
    </message>
    <message>
        <source>По ходу расчёта: шаги %1–%2, последний — время %3 с</source>
        <translation>Following the run: steps %1–%2, the last at time %3 s</translation>
    </message>
    <message>
        <source>, порядок шага 2</source>
        <translation>, step order 2</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmRunSteps</name>
    <message>
        <source>Число шагов должно быть целым числом от 1 до 10000000!</source>
        <translation>The number of steps must be a whole number from 1 to 10000000!</translation>
    </message>
    <message>
        <source>Время должно быть числом, большим текущего времени модели!</source>
        <translation>The time must be a number greater than the model&apos;s current time!</translation>
    </message>
    <message>
        <source>Выполнить шаги</source>
        <translation>Run steps</translation>
    </message>
    <message>
        <source>Число шагов:</source>
        <translation>Number of steps:</translation>
    </message>
    <message>
        <source>До момента времени, с:</source>
        <translation>Until the time, s:</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Время модели сейчас: %1 с</source>
        <translation>Model time now: %1 s</translation>
    </message>
</context>
<context>
    <name>tarvelon::forms::TfrmVelocityMap</name>
    <message>
        <source>Поле скоростей</source>
        <translation>Velocity field</translation>
    </message>
    <message>
        <source>Сетка (z = 0, r = y ≥ 0)</source>
        <translation>Grid (z = 0, r = y ≥ 0)</translation>
    </message>
    <message>
        <source>X0, м:</source>
        <translation>X0, m:</translation>
    </message>
    <message>
        <source>X1, м:</source>
        <translation>X1, m:</translation>
    </message>
    <message>
        <source>R0, м:</source>
        <translation>R0, m:</translation>
    </message>
    <message>
        <source>R1, м:</source>
        <translation>R1, m:</translation>
    </message>
    <message>
        <source>Построить</source>
        <translation>Build</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Компонента:</source>
        <translation>Component:</translation>
    </message>
    <message>
        <source>Показать:</source>
        <translation>Show:</translation>
    </message>
    <message>
        <source>Мгновенное поле</source>
        <translation>Instantaneous field</translation>
    </message>
    <message>
        <source>Среднее по времени</source>
        <translation>Time mean</translation>
    </message>
    <message>
        <source>Ст. отклонение</source>
        <translation>Std. deviation</translation>
    </message>
    <message>
        <source>Шкала цвета, м/с</source>
        <translation>Colour scale, m/s</translation>
    </message>
    <message>
        <source>Мин.:</source>
        <translation>Min.:</translation>
    </message>
    <message>
        <source>Макс.:</source>
        <translation>Max.:</translation>
    </message>
    <message>
        <source>Пусто — по 2–98 % значений.</source>
        <translation>Empty: 2–98 % of the values.</translation>
    </message>
    <message>
        <source>Применить шкалу</source>
        <translation>Apply scale</translation>
    </message>
    <message>
        <source>Линии тока</source>
        <translation>Flow lines</translation>
    </message>
    <message>
        <source>Щелчок по карте — линия тока из этой точки; Shift и протяжка — линия затравок.</source>
        <translation>Click on the map: a flow line from that point; Shift and drag: a line of seeds.</translation>
    </message>
    <message>
        <source>x1, м:</source>
        <translation>x1, m:</translation>
    </message>
    <message>
        <source>r1, м:</source>
        <translation>r1, m:</translation>
    </message>
    <message>
        <source>x2, м:</source>
        <translation>x2, m:</translation>
    </message>
    <message>
        <source>r2, м:</source>
        <translation>r2, m:</translation>
    </message>
    <message>
        <source>Линий:</source>
        <translation>Lines:</translation>
    </message>
    <message>
        <source>Добавить линии</source>
        <translation>Add lines</translation>
    </message>
    <message>
        <source>Очистить линии</source>
        <translation>Clear lines</translation>
    </message>
    <message>
        <source>Сохранить изображение</source>
        <translation>Save picture</translation>
    </message>
    <message>
        <source>Экспорт поля…</source>
        <translation>Export field…</translation>
    </message>
    <message>
        <source>Построение: %lld точек…</source>
        <translation>Building: %lld points…</translation>
    </message>
    <message>
        <source>Шаг %d, время %.3Lf с</source>
        <translation>Step %d, time %.3Lf s</translation>
    </message>
    <message>
        <source>Построено: %d × %d точек.</source>
        <translation>Built: %d × %d points.</translation>
    </message>
    <message>
        <source>Построение отменено.</source>
        <translation>Building cancelled.</translation>
    </message>
    <message>
        <source>Построение отменено: показано прежнее изображение.</source>
        <translation>Building cancelled: the previous picture is shown.</translation>
    </message>
    <message>
        <source>Среднее по времени появится, когда задано начало осреднения («Расчёт» → «Осреднение по времени…») и расчёт после него осреднил поле на этой сетке; затем постройте карту заново.</source>
        <translation>The time mean appears once the averaging start is set (“Run” → “Time averaging…”) and the run after it has averaged the field on this grid; then build the map again.</translation>
    </message>
    <message>
        <source> | среднее по времени с t = %1 с, %2 отсчётов</source>
        <translation> | time mean from t = %1 s, %2 samples</translation>
    </message>
    <message>
        <source> | ст. отклонение по времени с t = %1 с, %2 отсчётов</source>
        <translation> | std. deviation in time from t = %1 s, %2 samples</translation>
    </message>
    <message>
        <source>Введите корректные координаты концов линии!</source>
        <translation>Enter valid coordinates of the line&apos;s ends!</translation>
    </message>
    <message>
        <source>Число линий должно быть от 1 до 100!</source>
        <translation>The number of lines must be from 1 to 100!</translation>
    </message>
    <message>
        <source>x = %.3f м, r = %.3f м, </source>
        <translation>x = %.3f m, r = %.3f m, </translation>
    </message>
    <message>
        <source> = %.3f м/с</source>
        <translation> = %.3f m/s</translation>
    </message>
    <message>
        <source>Экспорт поля</source>
        <translation>Export field</translation>
    </message>
</context>
<context>
    <name>tarvelon::picture::FieldPicture</name>
    <message>
        <source>ср. </source>
        <translation>mean </translation>
    </message>
    <message>
        <source>шкала: %1–%2 % значений</source>
        <translation>scale: %1–%2 % of the values</translation>
    </message>
    <message>
        <source>шкала: все значения</source>
        <translation>scale: all values</translation>
    </message>
    <message>
        <source>шкала: задана вручную</source>
        <translation>scale: set by hand</translation>
    </message>
    <message>
        <source>, м/с</source>
        <translation>, m/s</translation>
    </message>
    <message>
        <source>x, м</source>
        <translation>x, m</translation>
    </message>
    <message>
        <source>r, м</source>
        <translation>r, m</translation>
    </message>
    <message>
        <source>Быстрый расчёт: </source>
        <translation>Fast mode: </translation>
    </message>
    <message>
        <source>уровень измельчения %1</source>
        <translation>refinement level %1</translation>
    </message>
    <message>
        <source>не удалось сохранить изображение</source>
        <translation>could not save the picture</translation>
    </message>
</context>
<context>
    <name>tarvelon::ui::Outputs</name>
    <message>
        <source>Сохранить состояние расчёта…</source>
        <translation>Save run state…</translation>
    </message>
    <message>
        <source>Экспорт для ParaView…</source>
        <translation>Export for ParaView…</translation>
    </message>
    <message>
        <source>Экспорт истории (CSV)…</source>
        <translation>Export history (CSV)…</translation>
    </message>
    <message>
        <source>Экспорт поля скоростей…</source>
        <translation>Export velocity field…</translation>
    </message>
</context>
<context>
    <name>tarvelon::ui::TForm1</name>
    <message>
        <source>Меченые частицы отключены: </source>
        <translation>Tracers switched off: </translation>
    </message>
    <message>
        <source>Меченые частицы не заданы: Расчёт → Эффективность улавливания…</source>
        <translation>No tracers set: Run → Capture efficiency…</translation>
    </message>
    <message>
        <source>Шаг: </source>
        <translation>Step: </translation>
    </message>
    <message>
        <source>Время: </source>
        <translation>Time: </translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Сохранить как</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>Сохранить состояние расчёта</source>
        <translation>Save run state</translation>
    </message>
    <message>
        <source>Открыть состояние расчёта</source>
        <translation>Open run state</translation>
    </message>
    <message>
        <source> (состояние расчёта)</source>
        <translation> (run state)</translation>
    </message>
    <message>
        <source>файла больше нет, он убран из списка</source>
        <translation>the file is gone; it was removed from the list</translation>
    </message>
    <message>
        <source>Сохранить изменения?</source>
        <translation>Save the changes?</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Восстановить незавершённый расчёт от %1?</source>
        <translation>Restore the unfinished run of %1?</translation>
    </message>
    <message>
        <source>Экспорт для ParaView</source>
        <translation>Export for ParaView</translation>
    </message>
    <message>
        <source>Экспорт поля скоростей</source>
        <translation>Export of the velocity field</translation>
    </message>
    <message>
        <source>Расчёт поля скоростей…</source>
        <translation>Computing the velocity field…</translation>
    </message>
    <message>
        <source>Экспорт истории</source>
        <translation>Export history</translation>
    </message>
    <message>
        <source>Ось: %1 точек, x от %2 до %3 м от торца (окно «Скорость на оси»), после каждого шага.
</source>
        <translation>Axis: %1 points, x from %2 to %3 m from the end face (window “Speed on the axis”), after every step.
</translation>
    </message>
    <message>
        <source>Поле: сетка %1 × %2 окна «Поле скоростей», через K шагов.</source>
        <translation>Field: the %1 × %2 grid of the window “Velocity field”, every K steps.</translation>
    </message>
    <message>
        <source>Поле не осредняется: в сетке %1 × %2 больше %3 точек.</source>
        <translation>The field is not averaged: the %1 × %2 grid has more than %3 points.</translation>
    </message>
    <message>
        <source>
Новая настройка начинает осреднение заново.</source>
        <translation>
A new setting starts the averaging over.</translation>
    </message>
    <message>
        <source>Шаг: %1 | Время: %2 с | Свободные рамки: %3</source>
        <translation>Step: %1 | Time: %2 s | Free frames: %3</translation>
    </message>
    <message>
        <source> | Последний шаг: %1 с | Шагов в минуту: %2</source>
        <translation> | Last step: %1 s | Steps per minute: %2</translation>
    </message>
    <message>
        <source> | Режим: точный (80 бит)</source>
        <translation> | Mode: exact (80 bit)</translation>
    </message>
    <message>
        <source> | Режим: быстрый, </source>
        <translation> | Mode: fast, </translation>
    </message>
    <message>
        <source> | Порядок шага: %1</source>
        <translation> | Step order: %1</translation>
    </message>
    <message>
        <source>, поле не осредняется</source>
        <translation>, field not averaged</translation>
    </message>
    <message>
        <source>, поле: %1</source>
        <translation>, field: %1</translation>
    </message>
    <message>
        <source>, в полёте %1</source>
        <translation>, in flight %1</translation>
    </message>
    <message>
        <source>Квазиосесимметричная задача с экраном</source>
        <translation>Quasi-axisymmetric problem with a screen</translation>
    </message>
    <message>
        <source>Справка</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Tarvelon %1

Квазиосесимметричная задача с экраном: нестационарное течение воздуха у толстостенной всасывающей трубы, метод дискретных вихревых рамок.

Сборка: %2
Быстрый расчёт (double): %3
Qt %4 (собрано с Qt %5)</source>
        <translation>Tarvelon %1

Quasi-axisymmetric problem with a screen: the unsteady air flow round a thick-walled suction tube, by discrete vortex frames.

Build: %2
Fast mode (double): %3
Qt %4 (built with Qt %5)</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Открыть…</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Сохранить как…</source>
        <translation>Save as…</translation>
    </message>
    <message>
        <source>Открыть состояние расчёта…</source>
        <translation>Open run state…</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Информация</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Расч. точки и вихр. рамки</source>
        <translation>Calc. points and vortex frames</translation>
    </message>
    <message>
        <source>Подобрать шаг дискретности</source>
        <translation>Choose the discretization step</translation>
    </message>
    <message>
        <source>Свободные рамки</source>
        <translation>Free frames</translation>
    </message>
    <message>
        <source>Расход через сечения трубы</source>
        <translation>Flux through the tube&apos;s cross-sections</translation>
    </message>
    <message>
        <source>Расчёт</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>Выполнить шаги…</source>
        <translation>Run steps…</translation>
    </message>
    <message>
        <source>Осреднение по времени…</source>
        <translation>Time averaging…</translation>
    </message>
    <message>
        <source>Эффективность улавливания…</source>
        <translation>Capture efficiency…</translation>
    </message>
    <message>
        <source>Сред. скорость</source>
        <translation>Avg. speed</translation>
    </message>
    <message>
        <source>Задать параметры</source>
        <translation>Set parameters</translation>
    </message>
    <message>
        <source>Результат расчета</source>
        <translation>Results</translation>
    </message>
    <message>
        <source> Параметры области течения </source>
        <translation> Flow region parameters </translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source> Сход и движение рамок </source>
        <translation> Shedding and motion of frames </translation>
    </message>
    <message>
        <source>Шаг по времени, c:</source>
        <translation>Time step, s:</translation>
    </message>
    <message>
        <source>Старт</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Продолжить</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>1 шаг</source>
        <translation>1 step</translation>
    </message>
    <message>
        <source> Вычисление скорости в точке </source>
        <translation> Velocity at a point </translation>
    </message>
    <message>
        <source>Координаты точки:</source>
        <translation>Point coordinates:</translation>
    </message>
    <message>
        <source>Вычислить</source>
        <translation>Compute</translation>
    </message>
    <message>
        <source> Построение линии тока </source>
        <translation> Flow line </translation>
    </message>
    <message>
        <source>Координаты начальной точки:</source>
        <translation>Start point coordinates:</translation>
    </message>
    <message>
        <source>Длина:</source>
        <translation>Length:</translation>
    </message>
    <message>
        <source>Шаг по-
строения:</source>
        <translation>Trace
step:</translation>
    </message>
    <message>
        <source>Построить</source>
        <translation>Build</translation>
    </message>
    <message>
        <source>Координаты</source>
        <translation>Coordinates</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Показывать:</source>
        <translation>Show:</translation>
    </message>
    <message>
        <source>дискретизацию</source>
        <translation>discretization</translation>
    </message>
    <message>
        <source>трубу</source>
        <translation>tube</translation>
    </message>
    <message>
        <source>своб. рамки</source>
        <translation>free frames</translation>
    </message>
    <message>
        <source>линии тока</source>
        <translation>flow lines</translation>
    </message>
    <message>
        <source>Точка
обзора</source>
        <translation>Point of
view</translation>
    </message>
    <message>
        <source>Масштаб</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Вид</source>
        <translation>View</translation>
    </message>
    <message>
        <source>С торца</source>
        <translation>End face</translation>
    </message>
    <message>
        <source>Сбоку</source>
        <translation>Side</translation>
    </message>
    <message>
        <source>Три четверти</source>
        <translation>Three quarters</translation>
    </message>
    <message>
        <source>Начальный вид</source>
        <translation>Start-up view</translation>
    </message>
    <message>
        <source>Сохранить изображение…</source>
        <translation>Save picture…</translation>
    </message>
    <message>
        <source>Графики</source>
        <translation>Charts</translation>
    </message>
    <message>
        <source>Поле скоростей</source>
        <translation>Velocity field</translation>
    </message>
    <message>
        <source>Скорость на оси</source>
        <translation>Speed on the axis</translation>
    </message>
    <message>
        <source>Эффективность улавливания η(x)</source>
        <translation>Capture efficiency η(x)</translation>
    </message>
    <message>
        <source>не удалось нарисовать изображение вида</source>
        <translation>could not draw the picture of the view</translation>
    </message>
    <message>
        <source>Сохранить изображение</source>
        <translation>Save picture</translation>
    </message>
    <message>
        <source>Изображения PNG (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>Как на экране (%1 × %2)</source>
        <translation>As on screen (%1 × %2)</translation>
    </message>
    <message>
        <source>Вдвое больше (%1 × %2)</source>
        <translation>Twice as large (%1 × %2)</translation>
    </message>
    <message>
        <source>Размер изображения:</source>
        <translation>Picture size:</translation>
    </message>
    <message>
        <source>Режим:</source>
        <translation>Mode:</translation>
    </message>
    <message>
        <source>точный</source>
        <translation>exact</translation>
    </message>
    <message>
        <source>быстрый (double)</source>
        <translation>fast (double)</translation>
    </message>
    <message>
        <source>дерево</source>
        <translation>tree</translation>
    </message>
    <message>
        <source>точный: 80 бит, одинаковый результат при любом числе потоков.
быстрый: скорости шага в двойной точности на векторных регистрах,
в десятки раз быстрее, результаты помечаются как double.
дерево: быстрый, дальние кольца через дерево с допуском 1e-6
(или допуском открытого файла); для тысяч свободных рамок.</source>
        <translation>exact: 80 bit, the same result for any number of threads.
fast: a step&apos;s velocities in double precision on vector registers,
tens of times faster, the results labelled double.
tree: fast, with the far rings through a tree to a tolerance of 1e-6
(or the opened file&apos;s); for thousands of free frames.</translation>
    </message>
    <message>
        <source>Руководство</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>Руководство не найдено. Оно ищется здесь:
%1</source>
        <translation>The manual was not found. It is looked for here:
%1</translation>
    </message>
    <message>
        <source>Не удалось открыть руководство %1: нет программы для просмотра HTML.</source>
        <translation>Could not open the manual %1: no program to show HTML.</translation>
    </message>
    <message>
        <source>Текущий расчёт будет потерян: шаг %1, время %2 с. Сохранить состояние расчёта?</source>
        <translation>The current calculation will be lost: step %1, time %2 s. Save the calculation state?</translation>
    </message>
    <message>
        <source>Сохранить…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>Не сохранять</source>
        <translation>Don&apos;t save</translation>
    </message>
    <message>
        <source>Осреднение с t = %1 с: %2 отсчётов</source>
        <translation>Averaging from t = %1 s: %2 samples</translation>
    </message>
    <message>
        <source>Улавливание: </source>
        <translation>Capture: </translation>
    </message>
    <message>
        <source>Расчёт шага %1…</source>
        <translation>Computing step %1…</translation>
    </message>
    <message>
        <source>Уровень измельчения</source>
        <translation>Refinement level</translation>
    </message>
    <message>
        <source>Уровень k текущего случая (0 – %1): кольца, рёбра и секторы диска ×2^k,
H и шаг по времени /2^k, как у tarvelon-batch --level k.</source>
        <translation>Level k of the current case (0 – %1): rings, ribs and disk sectors ×2^k,
H and the time step /2^k, as tarvelon-batch --level k.</translation>
    </message>
    <message>
        <source>Уровень %1: </source>
        <translation>Level %1: </translation>
    </message>
    <message>
        <source>Уровень измельчения…</source>
        <translation>Refinement level…</translation>
    </message>
    <message>
        <source>Порядок шага</source>
        <translation>Step order</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2 (Хойн)</source>
        <translation>2 (Heun)</translation>
    </message>
    <message>
        <source>Уровень %1: случай уже на уровне %2, а последний уровень — %3.</source>
        <translation>Level %1: the case is at level %2 already, and the last level is %3.</translation>
    </message>
    <message>
        <source> | Уровень измельчения: %1</source>
        <translation> | Refinement level: %1</translation>
    </message>
</context>
</TS>
