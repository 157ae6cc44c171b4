export function SettingsView(_props: any) {
  return <div class="card">Coming soon</div>;
}
