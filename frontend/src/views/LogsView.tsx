export function LogsView(_props: any) {
  return <div class="card">Coming soon</div>;
}
