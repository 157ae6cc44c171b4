export function HistoryView(_props: any) {
  return <div class="card">Coming soon</div>;
}
